// libFuzzer harness of the simulator's scenario reader: the input is a scenario text; a scenario
// read is then asked to answer a few messages. The unit tests read the seeds of graines_fuzz/.
#include <cstdint>
#include <string_view>

#include "scenario_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string erreur;
  auto s = terminalsim::Scenario::lire(std::string_view(reinterpret_cast<const char*>(data), size), &erreur);
  if (!s) return 0;
  for (const terminalsim::Octets& m : {terminalsim::Octets{}, terminalsim::Octets{0x01, 0x04, 0x00, 0x00, 0x07, 0x01},
                                       terminalsim::Octets{0x01, 0x02, 0x03, 0x12}})
    if (s->repondre(m).empty()) __builtin_trap();
  return 0;
}
