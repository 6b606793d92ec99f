// The application's window run as the program runs it ("--fenetre"), with one more thread that
// stands for the history commands: on the line "factures" of its standard input it lays five
// invoices in the invoice folder and opens the native invoice history; on the line "lots" it lays
// three batches in the batch folder and opens the native batch history. The commands that the
// window posts are printed as "Poste : <command> <mode in hex> <parameter>" instead of run.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "chemins.h"
#include "commande.h"
#include "coquille_gtk.h"
#include "fichier_atomique.h"
#include "historiques_natifs.h"
#include "messages_postes.h"

namespace {

void imprimer(int64_t, int32_t commande) {
  std::printf("Poste : %d %" PRIx64 " %s\n", static_cast<int>(commande), Mode_KOB, szParam_KOB);
  std::fflush(stdout);
}

void factures() {
  char dossier[1024];
  Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
  std::filesystem::create_directories(dossier);
  for (int n = 1; n <= 5; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", n);
    thelvane::plateforme::remplacer_fichier(std::string(dossier) + "/File" + id + ".hif",
                                            std::string("[") + id +
                                                "]\r\nDate=202401150930\r\nInfo=Patient " + id,
                                            0600);
  }
  Messages_DefinirGestionnaire(imprimer);
  std::printf("Historique : %d\n", static_cast<int>(KOBDlgBoxEx_hist_fse(0)));
  std::fflush(stdout);
  TraiterMessagesPostes();
}

// Three batches, each shown as two rows (the batch, then its invoices): six rows.
void lots() {
  char dossier[1024];
  Chemin_RepertoireTravail("Lots", dossier, sizeof dossier);
  std::filesystem::create_directories(dossier);
  for (int n = 1; n <= 3; ++n) {
    char id[8];
    std::snprintf(id, sizeof id, "%03d", n);
    thelvane::plateforme::remplacer_fichier(
        std::string(dossier) + "/File0" + id + ".hil",
        std::string("[Type]\r\nFormat=Standard\r\n[") + id +
            "]\r\nListe=000000051+000000052\r\nType=DEGRADE\r\nDate=202401150000\r\n"
            "NbFact=2\r\nEntete=FSE\r\nInfo=Lot " + id + "\r\n",
        0600);
  }
  std::printf("Lots : %d\n", static_cast<int>(KOBDlgBoxEx_hist_lot(0)));
  std::fflush(stdout);
}

void lire_demandes() {
  for (std::string ligne; std::getline(std::cin, ligne);) {
    if (ligne == "factures") {
      factures();
    } else if (ligne == "lots") {
      lots();
    } else {
      std::fprintf(stderr, "Demande inconnue : %s\n", ligne.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::thread(lire_demandes).detach();
  return thelvane::coquille::Fenetre_Executer(argc, argv);
}
