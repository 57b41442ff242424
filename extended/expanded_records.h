#pragma once

namespace ostvale::extended {

// Results of the extended suite; the suite fills in the fields.
struct ExpandedResults {};

}  // namespace ostvale::extended
