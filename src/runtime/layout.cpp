#include "runtime/layout.hpp"

#include <algorithm>

namespace runtime {

void lay_out_stacks(const Scene& scene, const TextHeight& height) {
    // Parents before children: a stack places its children before a child
    // that grows grows from where it was placed.
    scene.for_each_node([&](Node& node) {
        if (!node.active_in_hierarchy() || !node.rect) return;
        if (node.grow) {
            const bool stacked = node.parent() != nullptr && node.parent()->stack;
            const Rect own = stacked && node.placed ? *node.placed : *node.rect;
            const float needed =
                node.text && !node.text->text().empty() ? height(*node.text, own.width) + 2 * node.grow->padding : 0.0F;
            if (needed > own.height) node.placed = Rect{own.x, own.y, own.width, needed};
            else if (stacked) node.placed = own;
            else node.placed.reset();
        }
        if (!node.stack) return;
        // Children's rects are relative to this object's centre, y upward.
        float top = node.rect->height / 2 - node.stack->top;
        for (const auto& child : node.children()) {
            if (!child->active_self()) continue;
            const Rect own = child->rect.value_or(Rect{0.0F, 0.0F, node.rect->width, node.rect->height});
            const bool words = child->text && !child->text->text().empty();
            const float high = words ? height(*child->text, own.width) : own.height;
            child->placed = Rect{own.x, top - high / 2, own.width, high};
            top -= high + node.stack->gap;
        }
    });
}

}  // namespace runtime
