#include "scanner_amc.h"

#include <exception>
#include <optional>
#include <string>

#include "commande.h"
#include "coquille.h"
#include "scanner.h"

namespace {

constexpr CodeCommande kScannerAMC = 849;
constexpr int32_t kChampMessage = 2;
// Windows-1252.
constexpr char kSupportImporte[] =
    "Support AMC import\xE9 pour un patient, cr\xE9" "ez les actes puis la FSE...";

// 849: the station's reading of the support, for the command that imports it.
void acquerir(int64_t fenetre, CodeCommande) {
  AfficherChampPanneau(fenetre, kChampMessage, "Acquistion scanner datamatrix AMC en cours...");
  if (ScannerAMC_Acquerir(fenetre) == 0) return;
  AfficherChampPanneau(fenetre, kChampMessage, kSupportImporte);
}

}  // namespace

int32_t ScannerAMC_Acquerir(int64_t fenetre) {
  try {
    // The station's refusal keeps the system's own spelling of this trace.
    const std::optional<std::string> donnees =
        Scanner_Echanger(fenetre, "\nConnexion scannerm KO sur ");
    if (!donnees) return 0;
    return Scanner_LancerCommandeAMC(fenetre, *donnees);
  } catch (const std::exception&) {
    return 0;
  }
}

void ScannerAMC_Installer() { Commande_DefinirGestionnaire(kScannerAMC, acquerir); }
