#pragma once
// The readers of the portable terminal's unload answers, each given the bytes received and
// taking nothing outside them (0xF0FF for an answer that does not hold what its layout says).
//
//   patients request, code 04    the number of patients on 2 digits at 45
//   invoices request, code 04    the total size on 6 digits at 45, the number of invoices on 2
//                                digits at 51, the largest block in kilobytes at 53, the approval
//                                block from 54 to the end (at most 255 bytes)
//   an invoice's first block     2 the complement's length L, 3.. the complement, L+3 the
//                                last-invoice mark, L+4 the end-of-invoice mark, L+5.. its data
//   a later block                2 the last-invoice mark, 3 the end-of-invoice mark, 4.. its data
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

Statut usLECLireNombrePatients(const uint8_t* pucReponse, uint64_t ulTaille, uint16_t* pusNombre);

struct AnnonceFactures {
  uint32_t total = 0;
  uint16_t nombre = 0;
  uint8_t bloc_max = 0;
  const uint8_t* homologation = nullptr;  // inside the answer
  uint8_t lg_homologation = 0;
};
Statut usLECLireAnnonceFactures(const uint8_t* pucReponse, uint64_t ulTaille, AnnonceFactures* ptAnnonce);

struct BlocFacture {
  const uint8_t* complement = nullptr;  // inside the answer
  uint8_t lg_complement = 0;
  uint8_t dernier = 0, fin_facture = 0;
  uint64_t debut_donnees = 0;
};
Statut usLECLireBlocFacture(const uint8_t* pucReponse, uint64_t ulTaille, bool bPremierDeFacture,
                            BlocFacture* ptBloc);

}  // namespace kob
