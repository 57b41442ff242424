/*
 * Builds the label and text pairs that tell the user what an upload contains, in a fixed order. It
 * reads the machine's chip, cores, GPU, board, SSD, RAM and OS text, and joins them with fixed
 * descriptions, the test version and the app version.
 */
#include "upload/disclosure_lines.h"

#include "upload/platform_texts.h"
#include "upload/upload_payload.h"

namespace ostvale::upload {

std::vector<std::pair<std::string, std::string>> uploadDisclosureLines(const core::MachineInfo& m) {
  // gpuCores is text: a GPU with "10" gives "<name>, 10-core", and one without a count gives the
  // name alone.
  std::string gpu = m.gpuCores.empty() ? m.gpuName : m.gpuName + ", " + m.gpuCores + "-core";
  std::string board;
  // Joins the non-empty model name and identifier with a middle dot. When both are empty, "not
  // reported" is shown below.
  for (const std::string& part : {m.modelName, m.modelIdentifier}) {
    if (part.empty()) continue;
    if (!board.empty()) board += " \u00b7 ";
    board += part;
  }
  // The machine's OS text already names the distribution and its version.
  std::string system = m.macOS.empty() ? std::string(kUploadOperatingSystem) : m.macOS;
  return {
      {"Machine", m.chip + ", " + std::to_string(m.totalCores) + " cores"},
      {"GPU", gpu},
      {"Board", board.empty() ? "not reported" : board},
      {"SSD", m.storageModel.empty() ? "not reported" : m.storageModel},
      {"RAM", std::to_string(m.ramGB) + " GB unified memory"},
      {"System", system},
      {"Scores", std::string(kDisclosureScoresText) + core::corventideTestVersion},
      {"LLM estimates",
       "modeled test set 5 numbers derived from two measurements this run already makes: an FP16 "
       "matrix-multiply GEMM for prefill and a device read-bandwidth pass for decode. No model "
       "weights are shipped and no inference is run."},
      {"Run context",
       "suite duration, background CPU load, and pre-flight flags for VM signals, free disk "
       "space, power source and thermal state"},
      {"Verification",
       "a server-issued seed id, the one-time seed, and SHA-256 output hashes for every kernel"},
      {"App version", corventideAppVersion},
      {"Send time", "when the run finishes and the automatic upload starts"},
  };
}

}  // namespace ostvale::upload
