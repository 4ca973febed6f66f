#include "hosts/desktop/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hosts::desktop {

Box box_in(const Box& parent, const runtime::Node& node) {
    if (!node.rect && !node.placed) return parent;
    const auto& r = node.placed ? *node.placed : *node.rect;
    return {parent.x + r.x, parent.y + r.y, r.width, r.height};
}

Box box_of(const runtime::Node& node) {
    std::vector<const runtime::Node*> chain;
    for (const runtime::Node* n = &node; n != nullptr; n = n->parent()) chain.push_back(n);
    Box box = whole_canvas;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) box = box_in(box, **it);
    return box;
}

Letterbox::Letterbox(int width, int height, bool mirrored) : mirrored_(mirrored) {
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    scale_ = std::min(w / canvas_width, h / canvas_height);
    const int vw = static_cast<int>(std::lround(canvas_width * scale_));
    const int vh = static_cast<int>(std::lround(canvas_height * scale_));
    viewport_ = {(std::max(width, 1) - vw) / 2, (std::max(height, 1) - vh) / 2, vw, vh};
    origin_x_ = static_cast<float>(viewport_.x) + static_cast<float>(vw) / 2;
    origin_y_ = static_cast<float>(viewport_.y) + static_cast<float>(vh) / 2;
}

SDL_FRect Letterbox::to_pixels(const Box& box) const {
    const float left = mirrored_ ? -box.right() : box.left();
    return {origin_x_ + left * scale_, origin_y_ - box.top() * scale_, box.width * scale_, box.height * scale_};
}

platform::Vector2 Letterbox::to_canvas(float px, float py) const {
    const float x = (px - origin_x_) / scale_;
    return {mirrored_ ? -x : x, (origin_y_ - py) / scale_};
}

namespace {

// Depth first in drawing order, so the last hit is the top-most one.
void find_target(runtime::Node& node, const Box& parent, platform::Vector2 p, runtime::Node*& found) {
    if (!node.active_in_hierarchy()) return;
    const Box box = box_in(parent, node);
    if ((node.image || node.button) && box.contains(p)) found = &node;
    if (node.clips && !box.contains(p)) return;  // its children are not drawn there
    for (const auto& child : node.children()) find_target(*child, box, p, found);
}

}  // namespace

runtime::Node* pointer_target(const runtime::Scene& scene, platform::Vector2 p) {
    runtime::Node* found = nullptr;
    for (const auto& root : scene.roots()) find_target(*root, whole_canvas, p, found);
    return found;
}

runtime::Node* button_at_or_above(runtime::Node* node) {
    for (; node != nullptr && node->active_in_hierarchy(); node = node->parent())
        if (node->button) return node;
    return nullptr;
}

runtime::Node* drag_receiver_at_or_above(runtime::Node* node) {
    for (; node != nullptr && node->active_in_hierarchy(); node = node->parent())
        if (node->receives_drags) return node;
    return nullptr;
}

}  // namespace hosts::desktop
