#include "runtime/layout.hpp"

namespace runtime {

void lay_out_stacks(const Scene& scene, const TextHeight& height) {
    scene.for_each_node([&](Node& node) {
        if (!node.stack || !node.rect || !node.active_in_hierarchy()) return;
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
