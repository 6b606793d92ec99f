/*
 * Talks to the scanning station over TCP and hands hand-scanner datamatrix text to a command. A QR
 * reading goes from lire through Scanner_Echanger, which connects, greets, waits, receives and
 * parses, then to remplacer, which swaps the file in. The datamatrix dialog passes its field
 * through a static string to Scanner_LancerCommandeAMC, which borrows the dispatcher's state for
 * one command and puts it back. Scanner_DefinirEtatCommande must have supplied the state pointers
 * before that command can run. Exceptions stop at the entry points that read or open the dialog,
 * where they become an empty or 0 result.
 */
#include "scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "dialogue.h"
#include "messages_postes.h"
#include "services_installables.h"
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

// 16 << 20 is 16,777,216 bytes. The size is tested after a part has arrived, so the buffer can
// pass this figure by that last part.
constexpr uint64_t kTailleMaxReponse = 16ULL << 20;
constexpr int32_t kIdSaisie = 500;
constexpr int32_t kIdmObAmc = 49;
constexpr uint64_t kModeDatamatrix = 0x8000000;
constexpr std::size_t kMaxSaisie = 127;

EtatCommandeScanner& etat_commande() {
  static EtatCommandeScanner e;
  return e;
}

uint64_t copie_lire_repli() {
  Service_NonDisponible("Scanner.ModeActesCopie_Lire");
  return 0;
}
void copie_definir_repli(uint64_t) { Service_NonDisponible("Scanner.ModeActesCopie_Definir"); }

using thelvane::runtime::Service;
// The table starts with the fallbacks, so a call made before installation reports the missing
// service instead of going through a null pointer.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Scanner", ServicesScanner{copie_lire_repli, copie_definir_repli},
      Service{"ModeActesCopie_Lire", &ServicesScanner::ModeActesCopie_Lire},
      Service{"ModeActesCopie_Definir", &ServicesScanner::ModeActesCopie_Definir}};
  return f;
}

// Carries the text from the validation callback, a plain function without a context argument, to
// Scanner_AcquerirDatamatrix.
std::string& saisie_lue() {
  static std::string s;
  return s;
}

// Keeps the field's text (at most 127 characters) and accepts the dialog.
int32_t valider_saisie(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                       int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                       int32_t, int64_t*, int32_t) {
  saisie_lue().clear();
  if (t_declare != 0 && t_nombre > 0 && t_valeurs != nullptr && t_valeurs[0] != nullptr)
    saisie_lue().assign(t_valeurs[0], ::strnlen(t_valeurs[0], kMaxSaisie));
  return 1;
}
std::string& dossier_essai() {
  static std::string d;
  return d;
}

void tracer(int64_t fenetre, const char* texte) { Fen_AjouterChaine(fenetre, texte); }

// Adds the missing slash: "/tmp/a" gives "/tmp/a/qrcode.xml". An empty folder leaves the bare
// name, relative to the working directory.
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

// Written whole or not at all: a temporary file beside the target, then renamed over it. The
// code carries the patient's data: the file stays readable by the user alone (mkstemp's 0600).
bool remplacer(const std::string& chemin, const std::string& texte) {
  std::string modele = chemin + ".XXXXXX";
  // mkstemp rewrites the six X's in place, so modele afterwards holds the real name that rename
  // and unlink need.
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return false;
  bool ok = true;
  std::size_t fait = 0;
  while (ok && fait < texte.size()) {
    // write may take fewer bytes than asked; the loop resumes at fait. A result of 0 or less
    // abandons the file.
    const ssize_t n = ::write(fd, texte.data() + fait, texte.size() - fait);
    if (n <= 0) ok = false;
    else fait += static_cast<std::size_t>(n);
  }
  // The calls stand before "&& ok" so that they run even after a failed write; otherwise the
  // descriptor would stay open. Syncing before the rename puts the data on disk before the new
  // name points to it.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(modele.c_str(), chemin.c_str()) == 0) return true;
  ::unlink(modele.c_str());
  return false;
}

// Waits up to `delai` seconds for the station; while it stays silent the user is asked whether
// to wait again. "Non" sends "CANCEL": false.
bool attendre(int64_t fenetre, int delai) {
  // Any result but 1 leads to the question, and each "Oui" starts a fresh wait of the full delay.
  // The caller closes the connection after a false.
  while (TcpClient_Attendre(delai) != 1) {
    if (BoiteMessage(fenetre, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str(),
                     "Pas de réponse de la part du scanner"_w1252.c_str(),
                     coq::kBoiteAvertissement | coq::kBoiteOuiNon) != coq::kReponseOui) {
      TcpClient_Envoyer("CANCEL", 6);
      return false;
    }
  }
  return true;
}

// Receives until the end marker. The station may stop before it: a close or a failed receive
// ends the reception at once, an answer past the cap ends it too, and a silence between two
// parts is asked about as the wait for the first one is. false without a whole answer.
bool recevoir(int64_t fenetre, int delai, std::string& reponse) {
  // The block comes from malloc and its address is passed to each receive, so the pointer may
  // change; free takes the final one.
  void* bloc = std::malloc(1024);
  if (bloc == nullptr) return false;
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  bool termine = false;
  for (;;) {
    const uint64_t avant = utilise;
    // A receive that succeeds but adds nothing counts as the end of the connection; without this
    // test the loop would go on with no new data.
    if (TcpClient_Recevoir(&bloc, &capacite, &utilise) != 0 || utilise == avant) break;
    // The whole accumulated buffer is tested, so a marker split across two receives is still
    // found. This comes before the cap test, so an answer that is already whole is kept whatever
    // its size.
    if (const auto r = Scanner_ReponseTerminee(
            std::string_view(static_cast<const char*>(bloc), utilise))) {
      // The view points into bloc, so it is copied before the block is freed.
      reponse.assign(*r);
      termine = true;
      break;
    }
    if (utilise > kTailleMaxReponse || !attendre(fenetre, delai)) break;
  }
  std::free(bloc);
  return termine;
}

int32_t lire(int64_t fenetre) {
  const std::optional<std::string> texte = Scanner_Echanger(fenetre, "\nConnexion scanner KO sur ");
  // Tests for the absence of an answer, not for empty text: a bare "OK/" still replaces the file,
  // with an empty one.
  if (!texte) return 0;
  return remplacer(chemin_qrcode(), *texte) ? 1 : 0;
}

}  // namespace

// "OK/123" followed by the five marker bytes is 11 bytes long and yields the first 6. The result
// is a view into recu and lasts no longer than its buffer.
std::optional<std::string_view> Scanner_ReponseTerminee(std::string_view recu) {
  if (!ApiKW_Termine(reinterpret_cast<const uint8_t*>(recu.data()), recu.size()))
    return std::nullopt;
  return recu.substr(0, recu.size() - kApiKWFin.size());
}

namespace {

std::optional<std::string> echanger(int64_t fenetre, const char* trace_refus) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote = Ini_LireCle(Ini_SectionParametres(), "Scanner_Host", "", profil, 64);
  const int port = static_cast<int>(
      GetPrivateProfileInt(Ini_SectionParametres(), "Scanner_Port", 8080, profil));
  const int delai = static_cast<int>(
      GetPrivateProfileInt(Ini_SectionParametres(), "Scanner_Timeout", 10, profil));
  const uint16_t code = TcpClient_Connecter(hote.c_str(), port);
  if (code != 0) {
    tracer(fenetre, code == 4 ? trace_refus : "\nErreur connexion sur ");
    return std::nullopt;
  }
  char cible[128];
  std::snprintf(cible, sizeof cible, "%s:%d\n", hote.c_str(), port);
  tracer(fenetre, "\nConnexion scanner OK sur ");
  tracer(fenetre, cible);
  TcpClient_Envoyer("QEL", 3);
  if (!attendre(fenetre, delai)) {
    TcpClient_Fermer();
    return std::nullopt;
  }
  tracer(fenetre, "\nRéception"_w1252.c_str());
  std::string brute;
  const bool recue = recevoir(fenetre, delai, brute);
  // Closed before the result is examined, so success and failure both leave the link shut.
  TcpClient_Fermer();
  if (!recue) return std::nullopt;
  ReponseScanner r = Scanner_LireReponse(brute);
  if (!r.accepte) return std::nullopt;
  tracer(fenetre, "\nRéponse:"_w1252.c_str());
  tracer(fenetre, brute.c_str());
  if (r.erreur) {
    KOB_Err_Message(fenetre, r.texte.c_str(), "Erreur retour scanner", coq::kBoiteErreur);
    return std::nullopt;
  }
  // A member of a local is not moved implicitly on return; without std::move the text would be
  // copied.
  return std::move(r.texte);
}

}  // namespace

std::optional<std::string> Scanner_Echanger(int64_t fenetre, const char* trace_refus) {
  try {
    return echanger(fenetre, trace_refus);
  } catch (const std::exception&) {
    // The exception may have left echanger with the connection open.
    TcpClient_Fermer();
    return std::nullopt;
  }
}

// "OK/12" gives the text "12"; "OK/E12" sets erreur and gives "12" as the message. The size test
// guards the fourth byte when the answer is just "OK/".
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

int32_t Scanner_AcquerirDatamatrix(int64_t fenetre) {
  try {
    const std::string invite = "< Acquérir le data matrix avec la douchette >"_w1252.c_str();
    Dlg_Effacer();
    Dlg_Taille(286, 44);
    Dlg_Textes(1);
    Dlg_Texte(0, "Sortie scanner :");
    Dlg_TextePosition(0, 10, 8, 72, 8);
    Dlg_Saisies(1, kIdSaisie);
    Dlg_Saisie(0, invite.c_str());
    Dlg_SaisiePosition(0, 88, 6, 180, 12, 1);
    Dlg_SaisieObligatoire(0, 0);
    Dlg_SurValidation(valider_saisie);
    // Cleared first so that text from an earlier dialog cannot be taken for this one.
    saisie_lue().clear();
    const int32_t resultat =
        Dlg_Executer("Acquérir une chaine datamatrix"_w1252.c_str(), fenetre);
    if (resultat == 0) return 0;
    std::string texte = saisie_lue();
    // A prompt left untouched counts as no entry. It is cut to the same 127 characters as the kept
    // text so that the two stay comparable.
    if (texte == invite.substr(0, kMaxSaisie)) texte.clear();
    if (texte.empty()) {
      KOB_Err_Message(fenetre, "Erreur de saisie",
                      "Champs de données AMC non pris en compte"_w1252.c_str(), coq::kBoiteErreur);
      return resultat;
    }
    Scanner_LancerCommandeAMC(fenetre, texte);
    // Answers the dialog's result, whatever the command launch returned.
    return resultat;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Scanner_LancerCommandeAMC(int64_t fenetre, std::string_view texte) {
  EtatCommandeScanner& e = etat_commande();
  if (e.mode_kob == nullptr || e.interact_en_cours == nullptr || e.param == nullptr ||
      e.taille_param == 0) {
    Service_NonDisponible("Scanner.EtatCommande");
    return 0;
  }
  const ServicesScanner& s = famille().en_place();
  const uint64_t mode = *e.mode_kob;
  const uint64_t copie = s.ModeActesCopie_Lire();
  const uint32_t interact = *e.interact_en_cours;
  // strnlen bounds the copy even if the parameter has no terminator within its size.
  const std::string parametre(e.param, strnlen(e.param, e.taille_param));
  *e.mode_kob = kModeDatamatrix;
  // "D" and the data, cut to the parameter's size.
  const int longueur = static_cast<int>(std::min<std::size_t>(texte.size(), e.taille_param));
  // The precision is needed because a string_view need not end in a null. snprintf makes the final
  // cut, counting the "D" and the terminator: with a size of 8, "ABCDEFGHIJ" becomes "DABCDEF".
  std::snprintf(e.param, e.taille_param, "D%.*s", longueur, texte.data());
  // The state is restored straight after this call, so the command must have finished with the
  // mode and parameter by the time it returns.
  PosterMessage(fenetre, kIdmObAmc, 1);
  std::snprintf(e.param, e.taille_param, "%s", parametre.c_str());
  *e.mode_kob = mode;
  s.ModeActesCopie_Definir(copie);
  *e.interact_en_cours = interact;
  return 1;
}

// Copies the pointers, not what they point to; the dispatcher's variables must outlive every later
// command launch.
void Scanner_DefinirEtatCommande(const EtatCommandeScanner& etat) { etat_commande() = etat; }

ServicesScanner Scanner_DefinirServices(const ServicesScanner& services) {
  return famille().installer(services);
}

void Scanner_DefinirDossierPourTests(const std::string& dossier) { dossier_essai() = dossier; }
