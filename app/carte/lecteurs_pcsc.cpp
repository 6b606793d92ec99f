/*
 * Chooses the PC/SC readers used for the CPS card and the Orbile card, stores their names in the
 * "KORUM-Orbile" profile section, and reads an Orbile card over NFC into "qrcode.xml". A reader
 * name comes from trelm.ini by channel and PAD, from the user's choice in a dialog, or from a
 * search that probes the listed readers. The PCSC functions are looked up at run time into two
 * static tables, one for listing and one for NFC, so a table must be filled before its pointers
 * are used. For NFC, Nfc_Tester binds the table and opens a context, Nfc_LireCarteOrbile connects
 * to the card, and Nfc_LireFichier runs the command sequence through an exchange function it is
 * given. Progress and errors go to the trace window.
 */
#include "lecteurs_pcsc.h"

#include <fcntl.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chargement.h"
#include "chargement_frameworks.h"
#include "chaines.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "racine_systeme.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "KORUM-Orbile";
constexpr const char* kCheminTrelm = "/Library/Preferences/trelm.ini";
constexpr const char* kCheminPcsc = "/System/Library/Frameworks/PCSC.framework/PCSC";
// Sections are numbered from 1, so LAD_1 to LAD_4 are searched.
constexpr int32_t kSectionsLAD = 4;
constexpr int32_t kControleLecteurs = 500;
// Budget given to Chrono_Restant while KOB reloads; when it runs out the wait ends even if KOB is
// not ready.
constexpr int64_t kAttenteRechargement = 20000;
// The reader answered but holds no card: the dialog accepts this code as a working reader, while
// the automatic search does not.
constexpr int32_t kCodeCarteAbsente = 0xA007;
constexpr int32_t kCodePasOrbile = 0xA00A;
// Returned in place of a PELV code when the library or its function is missing. It differs from 0
// and from kCodeCarteAbsente, so callers treat it as a failed reader.
constexpr uint16_t kSansPELV = 0xFFFF;
constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr int32_t kStyleErreur = 8;
constexpr int32_t kStyleInformation = 3;

// The PCSC framework's calls, bound by name.
struct FonctionsPcsc {
  // A pointer stays null when its symbol was not found, so each user tests the ones it needs
  // before calling.
  LONG (*etablir)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT) = nullptr;
  LONG (*liberer)(SCARDCONTEXT) = nullptr;
  LONG (*lister)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD) = nullptr;
  LONG (*connecter)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD) = nullptr;
  LONG (*statut)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) = nullptr;
  LONG (*debut)(SCARDHANDLE) = nullptr;
  LONG (*fin)(SCARDHANDLE, DWORD) = nullptr;
  LONG (*transmettre)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                      LPBYTE, LPDWORD) = nullptr;
  LONG (*deconnecter)(SCARDHANDLE, DWORD) = nullptr;
};

// The listing's pointers, and the NFC test's own copy.
FonctionsPcsc& pcsc() {
  static FonctionsPcsc f;
  return f;
}
// Listing readers rebinds only the table of pcsc(), so the NFC pointers set by Nfc_Tester are
// untouched when it lists the readers midway. Nfc_LireCarteOrbile reads this table and does not
// fill it.
FonctionsPcsc& pcsc_nfc() {
  static FonctionsPcsc f;
  return f;
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// The result is cut at 1199 characters. The arguments go straight to snprintf, so their types must
// match the conversions, which is why callers cast int32_t, DWORD and LONG values first.
template <typename... A>
std::string format(const char* modele, A... a) {
  char tampon[1200];
  std::snprintf(tampon, sizeof tampon, modele, a...);
  return tampon;
}

// `taille` counts the terminator, as the profile call expects. The string is then cut at its first
// null, so no padding reaches the comparisons or the callers.
std::string lire(const char* section, const char* cle, const char* defaut, std::size_t taille,
                 const char* fichier) {
  std::string t(taille, '\0');
  GetPrivateProfileString(section, cle, defaut, t.data(), static_cast<uint32_t>(taille), fichier);
  t.resize(std::strlen(t.c_str()));
  return t;
}

std::string trelm() { return thelvane::plateforme::chemin_systeme(kCheminTrelm); }

// Channel 1, PAD 2, entry 3 gives "CANAL1.PAD2.LAD_3".
std::string section_lad(int32_t canal, int32_t pad, int32_t n) {
  return format("CANAL%d.PAD%d.LAD_%d", static_cast<int>(canal), static_cast<int>(pad),
                static_cast<int>(n));
}

// The last `NomLAD` of the channel and PAD whose `LAD` is `lad`; empty when none.
std::string nom_lad(int32_t canal, int32_t pad, char lad, std::size_t taille) {
  std::string nom;
  const std::string fichier = trelm();
  for (int32_t n = 1; n <= kSectionsLAD; ++n) {
    const std::string section = section_lad(canal, pad, n);
    // A size of 2 leaves room for one character and the terminator: only the first character of
    // the LAD value is compared.
    const std::string l = lire(section.c_str(), "LAD", "", 2, fichier.c_str());
    // The loop goes on after a match, so if LAD_1 and LAD_3 both carry the wanted value, the name
    // of LAD_3 is kept.
    if (!l.empty() && l[0] == lad) nom = lire(section.c_str(), "NomLAD", "", taille, fichier.c_str());
  }
  return nom;
}

// The profile's own entry wins; the name from channel 1, PAD 1 of trelm.ini serves only as the
// default when the key is absent. The result is always 0, so callers look at `nom`, which is
// emptied first and left alone only when it is null or has no room.
int32_t lire_ressource(const char* cle, char lad, char* nom, std::size_t taille,
                       const char* profil) {
  if (nom == nullptr || taille == 0) return 0;
  nom[0] = '\0';
  const std::string defaut = nom_lad(1, 1, lad, taille);
  GetPrivateProfileString(kSection, cle, defaut.c_str(), nom, static_cast<uint32_t>(taille),
                          profil);
  return 0;
}

// The pointer is overwritten even when the symbol is missing, so a null replaces any earlier
// binding. F must be the function's exact signature, since the cast checks nothing.
template <typename F>
void lier(void* bibliotheque, const char* nom, F& f, bool tracer_absence) {
  f = reinterpret_cast<F>(thelvane::plateforme::symbole(bibliotheque, nom));
  if (f == nullptr && tracer_absence)
    tracer(std::string("\nFonction PCSC ") + nom + " non trouv" + "\xe9" + "e");
}

void* ouvrir_pcsc() {
  void* b = thelvane::plateforme::ouvrir_bibliotheque(thelvane::plateforme::chemin_systeme(kCheminPcsc));
  tracer(b == nullptr ? "\nErreur de chargement de la lib PCSC" : "\nOK chargement de la lib PCSC");
  return b;
}

// The library is loaded before the state is read. Callers here take a negative result as an error,
// 0 as a reader without a card and 1 as a card present.
int32_t etat_cps(const char* lecteur) {
  Cps_ChargerCryptolib();
  return Cps_LireEtatCarte(lecteur, nullptr);
}

// Only the return code matters to the callers; the serial number and the state byte are received
// and dropped.
uint16_t presence_orbile(const char* lecteur) {
  char serie[32] = {};
  uint8_t etat = 0;
  return PELV_ControlePresenceCarteOrbile(lecteur, serie, &etat);
}

// What the reader choice dialog's validation keeps of the two fields.
struct ChoixLecteurs {
  std::string ps;
  std::string orbile;
};
ChoixLecteurs& choix() {
  static ChoixLecteurs c;
  return c;
}

// Validation callback of the dialog: the typed texts are copied into choix(), where
// DefinirRessourcesLecteur picks them up once the dialog has closed. Each is cut to
// kTailleRessourceLecteur - 1 characters so that it fits, with its terminator, the buffers the
// names are later read into. A null text becomes an empty name, and fewer than two texts leave the
// choice unchanged.
int32_t garder_choix(int64_t, int32_t, char** textes, int32_t nombre, int32_t, int32_t*, int32_t,
                     int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                     int32_t) {
  if (textes == nullptr || nombre < 2) return 0;
  choix().ps = textes[0] != nullptr ? std::string(textes[0]).substr(0, kTailleRessourceLecteur - 1) : "";
  choix().orbile =
      textes[1] != nullptr ? std::string(textes[1]).substr(0, kTailleRessourceLecteur - 1) : "";
  return 1;
}

// Each byte gives two digits and a space, so 90 00 becomes "90 00 " with a trailing space.
std::string hex(const uint8_t* octets, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += format("%02X ", octets[i]);
  return s;
}

// A card's answer ends with two status bytes, and 90 00 means success. They are read from the end
// because data may come before them.
bool termine_9000(const std::vector<uint8_t>& r) {
  return r.size() >= 2 && r[r.size() - 2] == 0x90 && r[r.size() - 1] == 0x00;
}

// The patient file "qrcode.xml" of the application folder, replaced whole, for the user alone.
void ecrire_qrcode(const std::vector<uint8_t>& donnees) {
  const std::string chemin = std::string(Chemin_DossierApplication()) + "qrcode.xml";
  ::unlink(chemin.c_str());
  // The mode applies only when open creates the file, hence the unlink first: an existing file
  // would have kept its own permissions.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t ecrits = 0;
  while (ecrits < donnees.size()) {
    // write may take fewer bytes than asked, so the loop resumes after those already accepted.
    const ssize_t n = ::write(fd, donnees.data() + ecrits, donnees.size() - ecrits);
    if (n <= 0) break;
    ecrits += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

// LAD value '1' marks the CPS reader in trelm.ini, and '0' the Orbile reader.
int32_t LireRessourcePS(char* nom, std::size_t taille, const char* profil) {
  return lire_ressource("NomRessourcePS", '1', nom, taille, profil);
}

int32_t LireRessourceLecteur(char* nom, std::size_t taille, const char* profil) {
  return lire_ressource("NomRessourceLecteur", '0', nom, taille, profil);
}

// Both limits are checked before anything is written, so a refused channel or PAD returns 0 with
// the profile untouched. A missing NbCanaux or NbPAD counts as 1: without them only channel 1, PAD
// 1 passes. A LAD with no matching section is written as an empty name.
int32_t ChoisirCanalPAD(int32_t canal, int32_t pad, const char* profil) {
  if (canal <= 0 || pad <= 0) return 0;
  const std::string fichier = trelm();
  if (static_cast<int32_t>(GetPrivateProfileInt("CONFIG", "NbCanaux", 1, fichier.c_str())) < canal)
    return 0;
  const std::string section = format("CANAL%d", static_cast<int>(canal));
  if (static_cast<int32_t>(GetPrivateProfileInt(section.c_str(), "NbPAD", 1, fichier.c_str())) < pad)
    return 0;
  const std::string orbile = nom_lad(canal, pad, '0', kTailleRessourceLecteur);
  const std::string ps = nom_lad(canal, pad, '1', kTailleRessourceLecteur);
  WritePrivateProfileString(kSection, "NomRessourceLecteur", orbile.c_str(), profil);
  WritePrivateProfileString(kSection, "NomRessourcePS", ps.c_str(), profil);
  WritePrivateProfileString(kSection, "NumCanal", std::to_string(canal).c_str(), profil);
  return 1;
}

// The option is four digits, two for the channel and two for the PAD: "0102" selects channel 1,
// PAD 2. Anything else leaves both at 0, which ChoisirCanalPAD refuses, so bad syntax and
// out-of-range values end in the same message.
void Option_CanalPAD(int64_t fenetre, const char* option) {
  bool chiffres = option != nullptr && std::strlen(option) == 4;
  for (int i = 0; chiffres && i < 4; ++i) chiffres = option[i] >= '0' && option[i] <= '9';
  const int32_t canal = chiffres ? (option[0] - '0') * 10 + (option[1] - '0') : 0;
  const int32_t pad = chiffres ? (option[2] - '0') * 10 + (option[3] - '0') : 0;
  if (ChoisirCanalPAD(canal, pad, Chemin_ProfilPrincipal()) == 0)
    KOB_Err_Message(fenetre, "Valeur(s) d'option incorrecte(s)",
                    "S\xe9lection du Canal et du PAD lecteur", kStyleErreur);
}

void ReinitialiserKOB() {
  tracer("\n\nKOB reset en cours...");
  if (Handle_KOB() == nullptr) return;
  // Whether ZUV was loaded is noted before the shutdown, so that it is reloaded only if it was
  // there. It is ended before KOB and loaded again after KOB.
  const bool tarifs = Handle_ZUV() != nullptr;
  if (tarifs) Terminer_ZUV();
  Terminer_KOB();
  Charger_KOB();
  // The chronometer starts after the reload call, so the budget covers only the wait for KOB_Pret.
  Chrono_Demarrer();
  while (KOB_Pret() == 0 && Chrono_Restant(kAttenteRechargement) > 0) ::sleep(1);
  if (tarifs) Charger_ZUV();
  tracer("  KOB reset OK\n");
}

// Returns 1 only when the framework cannot be opened. A missing function still gives 0, so the
// caller must test the pointers itself.
int32_t Pcsc_Charger() {
  void* b = ouvrir_pcsc();
  if (b == nullptr) return 1;
  FonctionsPcsc& f = pcsc();
  lier(b, "SCardEstablishContext", f.etablir, true);
  lier(b, "SCardReleaseContext", f.liberer, true);
  lier(b, "SCardListReaders", f.lister, true);
  return 0;
}

// Copies at most `maximum` names and returns how many were copied, whereas the trace gives the
// number found. Any failure gives 0, and a null `noms` copies nothing.
int32_t Pcsc_ListerLecteurs(char (*noms)[kTailleNomLecteur], int32_t maximum) {
  if (Pcsc_Charger() != 0) return 0;
  const FonctionsPcsc& f = pcsc();
  if (f.etablir == nullptr || f.lister == nullptr) {
    tracer(format("\nNombre de lecteurs PC/SC : %d\n\n", 0));
    return 0;
  }
  SCARDCONTEXT contexte = 0;
  const bool etabli = f.etablir(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte) == SCARD_S_SUCCESS;
  int32_t copies = 0;
  int32_t trouves = 0;
  if (etabli) {
    DWORD taille = 0;
    // The first call, without a buffer, only asks for the size. Sizes under 2 cannot hold a name
    // with its closing null, and those of 1 MiB or more are refused before allocating.
    if (f.lister(contexte, nullptr, nullptr, &taille) == SCARD_S_SUCCESS && taille >= 2 &&
        taille < (1u << 20)) {
      // Terminated twice whatever the framework wrote: the count never runs past the buffer.
      std::string multi(taille + 2, '\0');
      DWORD lg = taille;
      if (f.lister(contexte, nullptr, multi.data(), &lg) == SCARD_S_SUCCESS && lg >= 2) {
        trouves = MultiChaine_Nombre(multi.c_str());
        const char* p = multi.c_str();
        // The names follow one another, each ended by a null, with an empty one to close:
        // "A\0B\0\0" counts 2, and `p` moves by strlen + 1 = 2 to reach "B". A name too long for
        // its slot is cut in the copy, but `p` still moves by its full length.
        for (int32_t i = 0; i < trouves && copies < maximum && noms != nullptr; ++i) {
          std::snprintf(noms[copies], kTailleNomLecteur, "%s", p);
          ++copies;
          p += std::strlen(p) + 1;
        }
      }
    }
  }
  if (etabli && f.liberer != nullptr) f.liberer(contexte);
  tracer(format("\nNombre de lecteurs PC/SC : %d\n\n", static_cast<int>(trouves)));
  return copies;
}

// Forwards to the function of the same name in the PELV library, looked up at each call, so it
// follows a library loaded or unloaded in between.
uint16_t PELV_ControlePresenceCarteOrbile(const char* ressource, char* serie, uint8_t* etat) {
  using Controle = uint16_t (*)(const char*, char*, uint8_t*);
  void* pelv = Handle_PELV();
  auto f = pelv == nullptr ? nullptr
                           : reinterpret_cast<Controle>(thelvane::plateforme::symbole(
                                 pelv, "PELV_ControlePresenceCarteOrbile"));
  if (f == nullptr) return kSansPELV;
  return f(ressource, serie, etat);
}

// Both readers are tested after the dialog, independently: a failing one shows an error and keeps
// its old profile entry, while the other can still be saved. The result is the dialog's own, so a
// nonzero value does not mean that either name was saved.
int32_t DefinirRessourcesLecteur(int64_t fenetre) {
  const char* profil = Chemin_ProfilPrincipal();
  char ps[kTailleRessourceLecteur] = {};
  char orbile[kTailleRessourceLecteur] = {};
  LireRessourcePS(ps, sizeof ps, profil);
  LireRessourceLecteur(orbile, sizeof orbile, profil);
  static char lecteurs[kLecteursPcscMax][kTailleNomLecteur];
  const int32_t n = Pcsc_ListerLecteurs(lecteurs, kLecteursPcscMax);
  // The dialog takes its list as one string with '+' between the entries.
  std::string liste;
  for (int32_t i = 0; i < n; ++i) {
    if (i != 0) liste += '+';
    liste += lecteurs[i];
  }
  // The literal is split before the "e" because a hexadecimal escape takes every hex digit after
  // it: \xe9e would be read as one oversized character. The same split appears wherever a letter
  // from a to f follows such an escape.
  if (n == 0) liste = "Aucune trace de lecteur PCSC n'a \xe9t\xe9 trouv\xe9" "e";

  Dlg_Taille(300, 66);
  Dlg_Textes(2);
  Dlg_Texte(0, "Nom de lecteur CPS :");
  Dlg_TextePosition(0, 10, 8, 82, 8);
  Dlg_Texte(1, "Nom de lecteur Orbile :");
  Dlg_TextePosition(1, 10, 28, 82, 8);
  Dlg_Saisies(2, kControleLecteurs);
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_Saisie(0, ps);
  Dlg_SaisiePosition(0, 90, 8, 200, 70, 1);
  Dlg_SaisieListe(1, liste.c_str());
  Dlg_Saisie(1, orbile);
  Dlg_SaisiePosition(1, 90, 28, 200, 70, 1);
  // Emptied before the dialog runs, so that names from an earlier validation cannot be taken for
  // this one.
  choix() = ChoixLecteurs{};
  Dlg_SurValidation(garder_choix);
  const int32_t resultat = Dlg_Executer("D\xe9" "finir des ressources lecteur", fenetre);
  if (resultat == 0) return 0;
  const ChoixLecteurs c = choix();

  // A reader without a card (0) is accepted here, since the user named it; only a negative state
  // refuses it.
  const int32_t etat = etat_cps(c.ps.c_str());
  if (etat < 0) {
    tracer("\n\nErreur sur ressource CPS\n");
    KOB_Err_Message(fenetre,
                    "La ressource PCSC s\xe9lectionn\xe9" "e pour la CPS et/ou le lecteur ne "
                    "semblent pas fonctionner",
                    "Erreur de param\xe9trage", kStyleErreur);
    AfficherChampPanneau(fenetre, kChampErreur, "Ressource PCSC CPS s\xe9lectionn\xe9" "e en erreur");
  } else {
    tracer(etat == 0 ? "\n\nCarte CPS absente\n" : "\n\nCarte CPS d\xe9tect\xe9" "e\n");
    AfficherChampPanneau(fenetre, kChampMessage,
                         format("Ressource lecteur CPS %s s\xe9lectionn\xe9" "e", c.ps.c_str()).c_str());
    BoiteMessage(fenetre, "La ressource PCSC CPS s\xe9lectionn\xe9" "e et le lecteur fonctionnent",
                 "Param\xe9trage correct", kStyleInformation);
    WritePrivateProfileString(kSection, "NomRessourcePS", c.ps.c_str(), profil);
  }

  // Two codes mean that the reader works: 0 with an Orbile card in it, and 0xA007 with no card.
  const uint16_t code = presence_orbile(c.orbile.c_str());
  if (code == 0 || code == kCodeCarteAbsente) {
    tracer(code == 0 ? "\n\nCarte Orbile d\xe9tect\xe9" "e\n" : "\n\nCarte Orbile absente\n");
    AfficherChampPanneau(
        fenetre, kChampMessage,
        format("Ressource lecteur Orbile %s s\xe9lectionn\xe9" "e", c.orbile.c_str()).c_str());
    BoiteMessage(fenetre, "La ressource PCSC Orbile s\xe9lectionn\xe9" "e et le lecteur fonctionnent",
                 "Param\xe9trage correct", kStyleInformation);
    WritePrivateProfileString(kSection, "NomRessourceLecteur", c.orbile.c_str(), profil);
  } else {
    tracer(code == kCodePasOrbile ? "\n\nCarte ins\xe9r\xe9" "e n'est pas Orbile\n"
                                  : "\n\nErreur sur ressource Orbile\n");
    KOB_Err_Message(fenetre,
                    "La ressource PCSC s\xe9lectionn\xe9" "e pour la Orbile et/ou le lecteur ne "
                    "semblent pas fonctionner",
                    "Erreur de param\xe9trage", kStyleErreur);
    AfficherChampPanneau(fenetre, kChampErreur,
                         "Ressource PCSC Orbile s\xe9lectionn\xe9" "e en erreur");
  }
  return resultat;
}

// Keeps the first listed reader whose state is exactly 1. An empty reader is skipped, unlike in
// the dialog, because only a card in place tells which reader is the CPS one. Needs KOB loaded,
// and with `fenetre` at 0 it shows no panel message.
int32_t Cps_ChoisirRessource(int64_t fenetre) {
  if (Handle_KOB() == nullptr) return 0;
  static char lecteurs[kLecteursPcscMax][kTailleNomLecteur];
  const int32_t n = Pcsc_ListerLecteurs(lecteurs, kLecteursPcscMax);
  for (int32_t i = 0; i < n; ++i) {
    if (etat_cps(lecteurs[i]) != 1) continue;
    WritePrivateProfileString(kSection, "NomRessourcePS", lecteurs[i], Chemin_ProfilPrincipal());
    if (fenetre != 0)
      AfficherChampPanneau(fenetre, kChampMessage,
                           format("Ressource PCSC de CPS \"%s\" s\xe9lectionn\xe9" "e", lecteurs[i]).c_str());
    return 1;
  }
  if (fenetre != 0) AfficherChampPanneau(fenetre, kChampErreur, "Aucune ressource CPS identifi\xe9" "e");
  return 0;
}

// Stops at the first reader that holds an Orbile card and saves its name. Success shows nothing on
// the panel; only a failed search does, and only if a window is given.
int32_t Pcsc_DetecterLecteurOrbile(int64_t fenetre) {
  static char lecteurs[kLecteursPcscMax][kTailleNomLecteur];
  const int32_t n = Pcsc_ListerLecteurs(lecteurs, kLecteursPcscMax);
  for (int32_t i = 0; i < n; ++i) {
    if (presence_orbile(lecteurs[i]) != 0) continue;
    WritePrivateProfileString(kSection, "NomRessourceLecteur", lecteurs[i],
                              Chemin_ProfilPrincipal());
    return 1;
  }
  if (fenetre != 0)
    AfficherChampPanneau(fenetre, kChampErreur, "Aucune ressource Carte Orbile identifi\xe9" "e");
  return 0;
}

// Returns 0 only when the framework cannot be opened. A 1 does not say that a card was read: the
// outcome of the reading is in the trace alone.
int32_t Nfc_Tester() {
  const std::string nfc = lire(kSection, "NomRessourceNFC", "", kTailleRessourceLecteur,
                               Chemin_ProfilPrincipal());
  void* b = ouvrir_pcsc();
  if (b == nullptr) return 0;
  FonctionsPcsc& f = pcsc_nfc();
  lier(b, "SCardEstablishContext", f.etablir, true);
  lier(b, "SCardReleaseContext", f.liberer, true);
  lier(b, "SCardListReaders", f.lister, true);
  lier(b, "SCardConnect", f.connecter, true);
  lier(b, "SCardStatus", f.statut, true);
  lier(b, "SCardBeginTransaction", f.debut, true);
  lier(b, "SCardEndTransaction", f.fin, true);
  lier(b, "SCardTransmit", f.transmettre, true);
  lier(b, "SCardDisconnect", f.deconnecter, true);
  static char lecteurs[kLecteursPcscMax][kTailleNomLecteur];
  const int32_t n = Pcsc_ListerLecteurs(lecteurs, kLecteursPcscMax);
  if (n == 0 || f.etablir == nullptr) return 1;
  SCARDCONTEXT contexte = 0;
  const bool etabli = f.etablir(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte) == SCARD_S_SUCCESS;
  // Without a configured NFC reader, the first listed one is used. This is why an empty list
  // returns earlier, before lecteurs[0] is read.
  const std::string lecteur = nfc.empty() ? std::string(lecteurs[0]) : nfc;
  tracer("Ressource NFC : ");
  tracer(lecteur);
  tracer("\n");
  Nfc_LireCarteOrbile(static_cast<intptr_t>(contexte), lecteur.c_str());
  if (etabli && f.liberer != nullptr) f.liberer(contexte);
  return 1;
}

// Selects the application, then the file, and reads it block by block into `donnees`, which must
// not be null. The contents are complete only when kNfcLu is returned; a failure midway leaves the
// blocks already read. The card is reached through `echange` alone, where an empty answer stands
// for a failed transmission and fails the size checks.
int32_t Nfc_LireFichier(const EchangeNfc& echange, std::vector<uint8_t>* donnees) {
  // A SELECT by application name: the fifth byte, 0x09, is the length of the nine bytes that
  // follow and must change with them.
  static const std::vector<uint8_t> kApplication = {0x00, 0xA4, 0x04, 0x0C, 0x09, 0xD2, 0x50,
                                                    0x00, 0x00, 0x02, 0x41, 0x50, 0x43, 0x56};
  static const std::vector<uint8_t> kFichier = {0x00, 0xA4, 0x02, 0x00, 0xEF};
  auto commence_9000 = [](const std::vector<uint8_t>& r) {
    return r.size() >= 2 && r[0] == 0x90 && r[1] == 0x00;
  };
  if (!commence_9000(echange(kApplication))) {
    tracer("Echec dans la s\xe9lection de l'application eCarteOrbile\n");
    return kNfcCommande;
  }
  if (!commence_9000(echange(kFichier))) {
    tracer("Echec dans la s\xe9lection du fichier Orbile1\n");
    return kNfcCommande;
  }
  donnees->clear();
  std::size_t position = 0;
  // Length asked for in each read. It stays at 0xFF until the card gives the exact length of the
  // last block, and so also tells the loop when to stop.
  uint8_t attendu = 0xFF;
  for (;;) {
    // READ BINARY with the offset in two bytes, high byte first: after one block of 255 bytes the
    // command is 00 B0 00 FF FF.
    std::vector<uint8_t> commande = {0x00, 0xB0, static_cast<uint8_t>(position >> 8),
                                     static_cast<uint8_t>(position & 0xFF), attendu};
    std::vector<uint8_t> r = echange(commande);
    // Status 6C means a wrong length, with the right one in the second byte. For a 300-byte file,
    // the read at offset 255 gets 6C 2D; the same offset is asked again with 0x2D = 45 bytes,
    // which completes the file.
    if (r.size() == 2 && r[0] == 0x6C) {
      attendu = r[1];
      commande[4] = attendu;
      r = echange(commande);
    }
    if (r.size() < 2 || !termine_9000(r)) {
      tracer("Echec dans la r\xe9" "ception d'un bloc\n");
      return kNfcCommande;
    }
    // Success without data means the offset has reached the end, as when the file's size is an
    // exact multiple of 255.
    if (r.size() == 2) break;
    const std::size_t n = r.size() - 2;
    // The file fits its 1024-byte buffer, and its offset its two bytes: a card that sends
    // more is refused.
    if (position + n > kTailleFichierNfc) {
      tracer("Echec dans la r\xe9" "ception d'un bloc\n");
      return kNfcCommande;
    }
    donnees->insert(donnees->end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    // Advances by what was received, not by what was asked, so a short block leaves no gap. At
    // least one byte is added each time, which with the size limit bounds the loop.
    position += n;
    // A corrected length marks the last block, so no further read is sent.
    if (attendu != 0xFF) break;
  }
  return kNfcLu;
}

// Needs the NFC table filled by Nfc_Tester; a missing function or a null reader name gives
// kNfcCommande before the card is touched.
int32_t Nfc_LireCarteOrbile(intptr_t contexte, const char* lecteur) {
  const FonctionsPcsc& f = pcsc_nfc();
  if (f.connecter == nullptr || f.statut == nullptr || f.debut == nullptr || f.fin == nullptr ||
      f.transmettre == nullptr || f.deconnecter == nullptr || lecteur == nullptr)
    return kNfcCommande;
  SCARDHANDLE carte = 0;
  DWORD protocole = 0;
  const LONG c = f.connecter(static_cast<SCARDCONTEXT>(contexte), lecteur, SCARD_SHARE_SHARED,
                             SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &carte, &protocole);
  tracer(format("\nSCardConnect : %lX\n", static_cast<unsigned long>(c)));
  tracer(format("\nProtocol: %ld\n", static_cast<long>(protocole)));
  if (static_cast<unsigned long>(c) == 0x80100069UL) {
    tracer("The smart card has been removed, so further communication is not possible.\n");
    return kNfcCarteAbsente;
  }
  if (static_cast<unsigned long>(c) == 0x80100017UL) {
    tracer("The specified reader is not currently available for use.\n");
    return kNfcCarteAbsente;
  }
  char nom[100] = {};
  DWORD lg_nom = sizeof nom;
  DWORD etat = 0;
  DWORD prot = 0;
  uint8_t atr[33] = {};
  DWORD lg_atr = sizeof atr;
  const LONG s = f.statut(carte, nom, &lg_nom, &etat, &prot, atr, &lg_atr);
  nom[sizeof nom - 1] = '\0';
  // The length comes back from the framework and is held to the buffer's size, so that hex()
  // cannot read past `atr`.
  lg_atr = std::min<DWORD>(lg_atr, sizeof atr);
  tracer(format("\nSCardStatus : %lX\n", static_cast<unsigned long>(s)));
  tracer(format("\nReader: %s (length %ld bytes)\n", nom, static_cast<long>(lg_nom)));
  tracer(format("State: 0x%lX\n", static_cast<unsigned long>(etat)));
  tracer(format("Prot: %ld\n", static_cast<long>(prot)));
  tracer(format("ATR (length %ld bytes):", static_cast<long>(lg_atr)) + hex(atr, lg_atr) + "\n");
  // The protocol headers are the application's own: the framework is opened by path, never
  // linked.
  static const SCARD_IO_REQUEST kT0{SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
  static const SCARD_IO_REQUEST kT1{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
  // The header passed to SCardTransmit must match the protocol agreed at connection; any value
  // other than T=0 or T=1 ends the reading with kNfcProtocole.
  const SCARD_IO_REQUEST* entete = protocole == SCARD_PROTOCOL_T1   ? &kT1
                                   : protocole == SCARD_PROTOCOL_T0 ? &kT0
                                                                    : nullptr;
  if (entete == nullptr) {
    tracer("\nErreur protocol\n");
    return kNfcProtocole;
  }
  // The connection is shared, so the transaction keeps other programs' commands from falling
  // between the selections and the reads, which depend on the file currently selected.
  tracer(format("\nSCardBeginTransaction : %lX\n", static_cast<unsigned long>(f.debut(carte))));
  const EchangeNfc echange = [&](const std::vector<uint8_t>& commande) {
    tracer("\nSending:" + hex(commande.data(), commande.size()));
    // A read asks for at most 255 bytes, and its answer adds two status bytes: 257, which fits.
    uint8_t reponse[258] = {};
    DWORD lg = sizeof reponse;
    const LONG t = f.transmettre(carte, entete, commande.data(), commande.size(), nullptr, reponse, &lg);
    tracer(format("\nSCardTransmit : %lX\n", static_cast<unsigned long>(t)));
    // A transmission error becomes an empty answer, which Nfc_LireFichier reports as kNfcCommande.
    if (t != SCARD_S_SUCCESS) return std::vector<uint8_t>{};
    lg = std::min<DWORD>(lg, sizeof reponse);
    tracer("Received:" + hex(reponse, lg));
    return std::vector<uint8_t>(reponse, reponse + lg);
  };
  std::vector<uint8_t> donnees;
  const int32_t lu = Nfc_LireFichier(echange, &donnees);
  if (lu != kNfcLu) return lu;
  // The transaction is ended before the disconnection, with the card left as it is; the
  // disconnection then powers it down.
  tracer(format("\nSCardEndTransaction : %lX\n",
                static_cast<unsigned long>(f.fin(carte, SCARD_LEAVE_CARD))));
  tracer(format("\nSCardDisconnect : %lX\n",
                static_cast<unsigned long>(f.deconnecter(carte, SCARD_UNPOWER_CARD))));
  // Reached only after a complete reading, so a failed one leaves the previous "qrcode.xml" in
  // place.
  ecrire_qrcode(donnees);
  return kNfcLu;
}
