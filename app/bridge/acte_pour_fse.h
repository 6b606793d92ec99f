#pragma once
// The invoice builder's test on the acts of the invoice being built (ZoneFacture): whether an
// invoice of type '2' keeps an act that calls for an FSE.
#include <cstdint>

// Walks the headers 1600 while their field 1 is a number; of the acts they name in group 1610,
// a CCAM act whose CCAM-22 indicator is set makes the answer 1, and then an act field 7
// beginning with 'N' makes it 0 again; any other act makes it 1 when its field 7 is absent,
// empty or does not begin with 'N'.
int32_t Facture_ActePourFSE();

// The act-coding framework's CCAM-22 indicator of act (g, o) of the invoice zone (1 or 0 in
// *indicateur); answers 0 when it was read. Installed by the act pricing subsystem; until then
// it is named in the analysis trace and the indicator stays 0.
using CCAM22_IndicateurActe_Fonction = int32_t (*)(int32_t g, int32_t o, const uint8_t* zone,
                                                    uint64_t longueur, int32_t* indicateur);
CCAM22_IndicateurActe_Fonction ActePourFSE_DefinirIndicateur(CCAM22_IndicateurActe_Fonction f);
