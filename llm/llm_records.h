#pragma once

namespace ostvale::llm {

// The modelled LLM figures; the LLM suite fills in the fields.
struct LlmResults {};

}  // namespace ostvale::llm
