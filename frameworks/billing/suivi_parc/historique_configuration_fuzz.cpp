// Fuzzing the reader of the configuration history file (written by every product of the
// workstation that shares the working directory): any bytes loaded as a history, the record-type
// characters (A, B) and the history's date format of the norm's fleet-tracking tables set in
// place. Nothing may be read outside the bytes, and a damaged history must come back as the
// default creation date alone.
#include <cstddef>
#include <cstdint>

#include "suivi_parc/lecture_historique_essai.h"
#include "tables/tables_reference.h"

namespace {

char type_a[] = "A", type_b[] = "B", format_date[] = "%Y%m%d%H%M";
CaracIdentifiant caracteres[] = {{1, type_a}, {2, type_b}};
SSPValeur valeurs[] = {{2, format_date}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_stCaracIdentifiant = caracteres;
  g_usNbPosteTabstCaracIdentifiant = 2;
  g_stSSPValeur = valeurs;
  g_usNbPosteTabstSSPValeur = 1;
  kob::test::exercer_lecture_historique(data, size);
  return 0;
}
