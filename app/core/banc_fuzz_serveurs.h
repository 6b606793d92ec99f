#pragma once
// What the two servers' libFuzzer harnesses share: a test application folder (profile with its
// working directories, a Pages directory), the headless shell, the dispatcher handling posted
// messages, and one socket pair per input whose server side the handler answers on.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "profils.h"
#include "services_commande.h"
#include "services_pont.h"

namespace banc_fuzz {

inline void ecrire(const std::string& chemin, const std::string& texte) {
  std::ofstream(chemin, std::ios::binary) << texte;
}

class BancServeurs {
 public:
  BancServeurs() {
    char modele[] = "/tmp/thelvane_fuzz_XXXXXX";
    if (mkdtemp(modele) == nullptr) std::abort();
    racine_ = modele;
    for (const char* d : {"Interf", "Pages", "B2", "Brut", "Recu", "Tables"})
      std::filesystem::create_directory(racine_ + "/" + d);
    ecrire(racine_ + "/Pages/Index.htm", "<html><body>Accueil</body></html>");
    ecrire(racine_ + "/Pages/ThelvaneP.htm", "<html><body><p>%_1</p></body></html>");
    ecrire(racine_ + "/Interf/x.par", "[S]\r\nK=v\r\nMotEnc2=b\r\n");
    ecrire(racine_ + "/ThelvaneOSX.ini",
           "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nFluxXML=O\r\n"
           "VersionRetour=1\r\nExport_Flux=O\r\n"
           "[R\xE9pertoires]\r\nInterface=" + racine_ + "/Interf\r\nFichiers=" + racine_ +
           "/B2\r\nBrut=" + racine_ + "/Brut/\r\nRecu=" + racine_ + "/Recu\r\nPages=" +
           racine_ + "/Pages\r\nTables=" + racine_ + "/Tables\r\n");
    nouvelle_serie();
    Fen_Ouvrir(Fen_Trace());
    Messages_DefinirGestionnaire(KOB_Command);
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
    Pont_DefinirServices(pont);
    Commande_InstallerServicesPont();
  }
  ~BancServeurs() { std::filesystem::remove_all(racine_); }

  // Before each input: a fresh headless shell, the command state of a new command, and every
  // thousand inputs a fresh analysis trace (it would grow for the whole run otherwise).
  void avant_entree() {
    if (++entrees_ % 1000 == 0) nouvelle_serie();
    coquille_ = std::make_unique<thelvane::coquille::CoquilleSansEcran>();
    thelvane::coquille::installer(coquille_.get());
    Commande_ReinitialiserPourTests();
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(KOB_Command);
    ErreursKOB_ReinitialiserPourTests();
  }

  // The server side (non-blocking: an answer nobody reads never stalls the handler) and the
  // peer side of a new connection.
  static bool paire(int& serveur, int& pair) {
    int s[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) return false;
    fcntl(s[0], F_SETFL, fcntl(s[0], F_GETFL) | O_NONBLOCK);
    serveur = s[0];
    pair = s[1];
    return true;
  }

 private:
  void nouvelle_serie() {
    Chemin_DefinirDossierApplicationPourTests(racine_.c_str());
    Ini_ReinitialiserPourTests();
  }

  std::string racine_;
  uint64_t entrees_ = 0;
  std::unique_ptr<thelvane::coquille::CoquilleSansEcran> coquille_;
};

}  // namespace banc_fuzz
