#include "retour.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "mode_commande.h"
#include "profils.h"
#include "services_commande.h"

using namespace thelvane::cp1252;

uint64_t ModeCommandeActif = 0;
int32_t ReponseTcpEnAttente = 0;

namespace {

constexpr std::size_t kLongueurCodeRetour = 511;
constexpr std::size_t kTailleChemin = 1024;
constexpr const char* kFinReponseTcp = "\r\n.\r\n";

std::string& dernier_resultat() {
  static std::string r;
  return r;
}

// What a host's command that failed without a report names (Retour_NoterEchec); empty: none.
std::string& echec_note() {
  static std::string e;
  return e;
}

std::string fichier_interface(const char* nom) {
  char chemin[kTailleChemin];
  Chemin_FichierInterface(nom, chemin, sizeof chemin);
  return chemin;
}

// Whether "Param.par" exists, as probed once for the request in progress: from the start
// markers of a command taken (`SignalerDebutExecution`) to its end markers
// (`SignalerFinExecution`), the host that drives the exchange neither adds nor removes it, so
// the four steps of a request ask the disk once. Outside a request every step asks the disk.
struct EchangeConnu {
  bool connu = false;
  bool present = false;
};
thread_local EchangeConnu echange_de_la_requete;

// The file exchange is on while "Param.par" exists in the interface directory.
bool echange_actif(std::string* param = nullptr) {
  std::string chemin = fichier_interface("Param.par");
  EchangeConnu& e = echange_de_la_requete;
  if (!e.connu) {
    e.present = FichierExiste(chemin.c_str()) != 0;
    e.connu = true;
  }
  if (param != nullptr) *param = std::move(chemin);
  return e.present;
}

void supprimer(const char* nom) { unlink(fichier_interface(nom).c_str()); }

void trace(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

std::string former_resultat(int32_t code, const char* texte, int32_t lettre, const char* profil) {
  std::string r;
  if (ErreurRetenue.presente != 0) {
    LettreSousCommande = 0;  // the result does not use the interaction letter
    r.push_back('E');
    r.append(ErreurRetenue.message, strnlen(ErreurRetenue.message, sizeof ErreurRetenue.message));
    return r;
  }
  const bool avec_lettre = LettreSousCommande != 0 &&
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionRetour", 0, profil) >= 1;
  if (avec_lettre && lettre != 0) r.push_back(static_cast<char>(lettre));
  if (!avec_lettre) LettreSousCommande = 0;
  r.push_back(static_cast<char>(code));
  if (texte != nullptr) r.append(texte);
  return r;
}

// "<Pages directory>/Thelvane" + the result's first two characters + ".htm" when that page
// exists, else its first character only; expanded with an empty text into "Export.html".
void exporter_page(const std::string& resultat) {
  if (resultat.empty()) return;
  std::string pages = RepertoireCharge_Lire("Pages");
  if (pages.empty()) {
    char dossier[kTailleChemin];
    Chemin_RepertoireTravail("Pages", dossier, sizeof dossier);
    pages = dossier;
  }
  std::string modele;
  if (resultat.size() >= 2) {
    modele = pages + "/Thelvane" + resultat.substr(0, 2) + ".htm";
    if (FichierExiste(modele.c_str()) == 0) modele.clear();
  }
  if (modele.empty()) modele = pages + "/Thelvane" + resultat.substr(0, 1) + ".htm";
  if (FichierExiste(modele.c_str()) == 0) return;

  std::vector<char> page(64 * 1024);
  int64_t n = -1;
  for (;;) {
    n = Commande_Services().developper_modele(modele.c_str(), "", page.data(), page.size());
    if (n < 0 || static_cast<std::size_t>(n) < page.size()) break;
    page.resize(page.size() * 2);  // a page that fills the room may be longer: grow and redo
  }
  if (n < 0) return;
  const int f = open(fichier_interface("Export.html").c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0) return;
  std::size_t ecrit = 0;
  while (ecrit < static_cast<std::size_t>(n)) {
    const ssize_t k = write(f, page.data() + ecrit, static_cast<std::size_t>(n) - ecrit);
    if (k <= 0) break;
    ecrit += static_cast<std::size_t>(k);
  }
  close(f);
}

// Length of the display control sequence of a code, 0xFF and code included.
std::size_t longueur_sequence(uint8_t code) {
  switch (code) {
    case 128: case 129: return 3;
    case 133: case 134: return 4;
    case 200: case 202: case 211: case 213: return 4;
    case 201: case 203: case 212: case 214: return 6;
    default: return 2;
  }
}

}  // namespace

int32_t KOB_Retour(int64_t fenetre, int32_t code, const char* texte, const char* profil) {
  const ServicesCommande& s = Commande_Services();
  char ligne[160];
  std::snprintf(ligne, sizeof ligne, ">> KOB_Retour : code=%c, hwndReturn=%ld, Mode_KOB=%lu",
                static_cast<char>(code), static_cast<long>(hwndReturn),
                static_cast<unsigned long>(Mode_KOB));
  const bool hote = (Mode_KOB & kModeCommandeHote) != 0;
  const char* suite = hote ? "" : "-->Rien";
  trace("\n\n");
  trace(ligne);
  trace("\n");
  trace(suite);
  s.journal_ecrire_date(fenetre, "-", ligne, suite);

  const int32_t lettre = LettreInteraction(static_cast<uint32_t>(ModeCommandeActif));
  ModeCommandeActif = 0;
  if (!hote) return 0;

  std::string& resultat = dernier_resultat();
  resultat = former_resultat(code, texte, lettre, profil);
  ErreurRetenue.presente = 0;
  echec_note().clear();  // the host is answered: a failure noted before is not sent after

  EcrireCodeRetour(resultat.c_str());
  SignalerFinExecution();
  // What the command wrote is on disk before the host hears of it: a host that reads the
  // profile once answered, or a process killed right after, finds the keys written.
  Ini_EcrireModifications();

  if (ReponseTcpEnAttente != 0 && s.serveur_tcp_actif() != 0) {
    // The whole result goes out, however long.
    const std::string reponse = "OK/" + resultat + kFinReponseTcp;
    s.envoyer_reponse_tcp(reponse.data(), reponse.size());
    ReponseTcpEnAttente = 0;
  }
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Export_Flux", 0, profil) != 0)
    exporter_page(resultat);
  if (s.client_web_en_attente() != 0) s.repondre_web(fenetre, resultat.c_str(), profil);

  if (Mode_KOB == kModeCommandeHote) Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  hwndReturn = 0;
  return 0;
}

void Retour_NoterEchec(const char* message) {
  if ((Mode_KOB & kModeCommandeHote) == 0 || message == nullptr) return;
  echec_note() = message;
}

void Retour_OublierEchec() { echec_note().clear(); }

int32_t Retour_EchecEnAttente() {
  return ErreurRetenue.presente != 0 || !echec_note().empty() ? 1 : 0;
}

void Retour_RepondreCommandeSansReponse(int64_t fenetre, uint64_t drapeaux, const char* profil) {
  int32_t code = ' ';  // a kept error: KOB_Retour answers 'E' with its text
  if (ErreurRetenue.presente == 0 && !echec_note().empty()) {
    // The failure goes out as a kept error does: 'E' and its text, with no interaction letter.
    ErreurRetenue.presente = 1;
    std::snprintf(ErreurRetenue.message, sizeof ErreurRetenue.message, "%s",
                  echec_note().c_str());
    ErreurRetenue.mode_kob = Mode_KOB;
  } else if (ErreurRetenue.presente == 0) {
    code = LettreSousCommande != 0 ? static_cast<uint8_t>(LettreSousCommande)
                                   : LettreInteraction(static_cast<uint32_t>(drapeaux));
    if (code == 0) code = ' ';
  }
  echec_note().clear();
  // The host that started it still waits: whatever the command left of the mode, this answer is
  // its own.
  Mode_KOB |= kModeCommandeHote;
  KOB_Retour(fenetre, code, "", profil);
}

const char* Retour_DernierResultat() { return dernier_resultat().c_str(); }

void Retour_ReinitialiserPourTests() {
  dernier_resultat().clear();
  echec_note().clear();
  echange_de_la_requete = EchangeConnu{};
}

int32_t EcrireFichierSignal(const char* nom, int32_t octet) {
  const int f =
      open(fichier_interface(nom).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0) return 0;
  const char c = static_cast<char>(octet);
  const bool ecrit = write(f, &c, 1) == 1;
  close(f);
  return ecrit ? 1 : 0;
}

int32_t SignalerDebutExecution(int32_t lettre) {
  echange_de_la_requete.connu = false;  // a new request: the disk is asked again
  if (!echange_actif()) return 0;
  supprimer("Start");
  supprimer("Stop");
  EcrireFichierSignal("Start", '1');
  return EcrireFichierSignal("Exec", lettre);
}

int32_t EffacerCodeRetour() {
  std::string param;
  if (!echange_actif(&param)) return 0;
  WritePrivateProfileString("Return", "Code", "", param.c_str());
  return 1;
}

int32_t EcrireCodeRetour(const char* texte) {
  std::string param;
  if (!echange_actif(&param)) return 0;
  std::string valeur(texte, strnlen(texte, kLongueurCodeRetour));
  for (char& c : valeur)
    if (c == '\r' || c == '\n') c = '\\';
  WritePrivateProfileString("Return", "Code", valeur.c_str(), param.c_str());
  return 1;
}

int32_t SignalerFinExecution() {
  const bool actif = echange_actif();
  echange_de_la_requete.connu = false;  // the request ends here
  if (!actif) return 0;
  EcrireFichierSignal("Stop", '0');
  supprimer("Exec");
  return 1;
}

int32_t Resultat_FiltrerLigne(char* sortie, std::size_t taille, const char* ligne,
                              std::size_t longueur) {
  if (sortie == nullptr || taille == 0) return 0;
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < longueur) {
    const auto octet = static_cast<uint8_t>(ligne[i]);
    if (octet == 0xFF) {
      if (i + 1 >= longueur) break;
      const std::size_t l = longueur_sequence(static_cast<uint8_t>(ligne[i + 1]));
      if (i + l > longueur) break;  // a sequence cut short ends the output
      i += l;
      continue;
    }
    if (n + 1 < taille) sortie[n++] = static_cast<char>(octet);
    ++i;
  }
  sortie[n] = '\0';
  return static_cast<int32_t>(n);
}
