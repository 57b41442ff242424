#pragma once

namespace ostvale::render {

// Results of the rendered scenes; the scene benchmark fills in the fields.
struct FPSResults {};

class FPSPreview;

}  // namespace ostvale::render
