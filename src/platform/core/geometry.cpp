/*
 * Gives positions and sizes as JSON objects with number members, keyed by field name.
 */
#include "platform/core/geometry.hpp"

namespace zs {

nlohmann::json position_json(const PhysicalPosition& position) {
    return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json size_json(const PhysicalSize& size) {
    return {{"width", size.width}, {"height", size.height}};
}

} // namespace zs
