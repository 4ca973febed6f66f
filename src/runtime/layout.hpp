#pragma once
// Layout that depends on how high words come out: only the host that draws
// them knows (the fonts, the pixel size of its window), so it measures and
// the runtime places.

#include <functional>

#include "runtime/scene.hpp"

namespace runtime {

// How high `text`'s lines are, in canvas units, wrapped to `width` canvas units.
using TextHeight = std::function<float(const TextElement& text, float width)>;

// Places the children of every shown object with a stack (see Stack) and
// grows every shown object that grows (see Grow), as `height` measures their
// texts; sets the `placed` of each object it moves.
void lay_out_stacks(const Scene& scene, const TextHeight& height);

}  // namespace runtime
