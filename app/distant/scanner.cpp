#include "scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "sockets_tcp.h"

using namespace thelvane::cp1252;
namespace coq = thelvane::coquille;

namespace {

constexpr uint64_t kTailleMaxReponse = 16ULL << 20;
std::string& dossier_essai() {
  static std::string d;
  return d;
}

void tracer(int64_t fenetre, const char* texte) { Fen_AjouterChaine(fenetre, texte); }

std::string chemin_qrcode() {
  std::string dossier = dossier_essai();
  if (dossier.empty()) {
    char tampon[4096] = {};
    Chemin_Application(tampon, sizeof tampon);
    dossier = tampon;
  }
  if (!dossier.empty() && dossier.back() != '/') dossier += '/';
  return dossier + "qrcode.xml";
}

// Written whole or not at all: a temporary file beside the target, then renamed over it.
bool remplacer(const std::string& chemin, const std::string& texte) {
  std::string modele = chemin + ".XXXXXX";
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  std::size_t fait = 0;
  while (ok && fait < texte.size()) {
    const ssize_t n = ::write(fd, texte.data() + fait, texte.size() - fait);
    if (n <= 0) ok = false;
    else fait += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(modele.c_str(), chemin.c_str()) == 0) return true;
  ::unlink(modele.c_str());
  return false;
}

// Receives until the end marker; false when a receive brings nothing.
bool recevoir(std::string& reponse) {
  void* bloc = std::malloc(1024);
  if (bloc == nullptr) return false;
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  bool termine = false;
  for (;;) {
    const uint64_t avant = utilise;
    if (TcpClient_Recevoir(&bloc, &capacite, &utilise) != 0 || utilise == avant) break;
    if (ApiKW_Termine(static_cast<const uint8_t*>(bloc), utilise)) {
      termine = true;
      break;
    }
    if (utilise > kTailleMaxReponse || TcpClient_Attendre(10) != 1) break;
  }
  if (termine) reponse.assign(static_cast<const char*>(bloc), utilise - kApiKWFin.size());
  std::free(bloc);
  return termine;
}

int32_t lire(int64_t fenetre) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote = Ini_LireCle(Ini_SectionParametres(), "Scanner_Host", "", profil, 64);
  const int port = static_cast<int>(
      GetPrivateProfileInt(Ini_SectionParametres(), "Scanner_Port", 8080, profil));
  const int delai = static_cast<int>(
      GetPrivateProfileInt(Ini_SectionParametres(), "Scanner_Timeout", 10, profil));
  const uint16_t code = TcpClient_Connecter(hote.c_str(), port);
  if (code != 0) {
    tracer(fenetre, code == 4 ? "\nConnexion scanner KO sur " : "\nErreur connexion sur ");
    return 0;
  }
  char cible[128];
  std::snprintf(cible, sizeof cible, "%s:%d\n", hote.c_str(), port);
  tracer(fenetre, "\nConnexion scanner OK sur ");
  tracer(fenetre, cible);
  TcpClient_Envoyer("QEL", 3);
  while (TcpClient_Attendre(delai) != 1) {
    if (BoiteMessage(fenetre, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str(),
                     "Pas de réponse de la part du scanner"_w1252.c_str(),
                     coq::kBoiteAvertissement | coq::kBoiteOuiNon) != coq::kReponseOui) {
      TcpClient_Envoyer("CANCEL", 6);
      TcpClient_Fermer();
      return 0;
    }
  }
  tracer(fenetre, "\nRéception"_w1252.c_str());
  std::string brute;
  const bool recue = recevoir(brute);
  TcpClient_Fermer();
  if (!recue) return 0;
  const ReponseScanner r = Scanner_LireReponse(brute);
  if (!r.accepte) return 0;
  tracer(fenetre, "\nRéponse:"_w1252.c_str());
  tracer(fenetre, brute.c_str());
  if (r.erreur) {
    KOB_Err_Message(fenetre, r.texte.c_str(), "Erreur retour scanner", coq::kBoiteErreur);
    return 0;
  }
  return remplacer(chemin_qrcode(), r.texte) ? 1 : 0;
}

}  // namespace

ReponseScanner Scanner_LireReponse(std::string_view reponse) {
  ReponseScanner r;
  if (reponse.substr(0, 3) != "OK/") return r;
  r.accepte = true;
  r.erreur = reponse.size() > 3 && reponse[3] == 'E';
  r.texte = std::string(reponse.substr(r.erreur ? 4 : 3));
  return r;
}

int32_t Scanner_LireQrCode(int64_t fenetre) {
  try {
    return lire(fenetre);
  } catch (const std::exception&) {
    TcpClient_Fermer();
    return 0;
  }
}

void Scanner_DefinirDossierPourTests(const std::string& dossier) { dossier_essai() = dossier; }
