/*
 * Runs four online requests to the health insurer (IMTi, DMTi, HRi, ALDi) through one routine
 * driven by a table. requete copies the member's settings to the main profile, obtains the card
 * assertions, makes the exchange, writes the answer's sections to a flux file and shows the text
 * before them; fin then frees the buffer and opens the result page. Buffers and display lengths
 * live in one static state indexed by member. Cards, assertions, exchange and page are reached
 * through a replaceable service table, whose fallbacks report the service as unavailable until
 * TeleservicesAM_Installer fills it.
 */
#include "teleservices_am.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "assertions_cps.h"
#include "beneficiaires.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "exports_tables.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "flux_xml.h"
#include "impression.h"
#include "pages_resultats.h"
#include "profils.h"
#include "services_installables.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint32_t kDrapeauxEchange = 0x8;
// The exchange collects its text in a window of its own, apart from the service window.
constexpr int64_t kFenetreEchange = 0x414D;
// Flux files hold the patient's identity and health data.
constexpr mode_t kModeFlux = 0600;
// Each section key is read into 80 bytes, each header value into 32.
constexpr uint32_t kTailleReglage = 80;
constexpr uint32_t kTailleEntete = 32;
// Longer lines of the HRi answer are cut to this length on display.
constexpr std::size_t kLigneAffichee = 1023;
// Counts the terminating zero, so the text holds 511 bytes at most.
constexpr std::size_t kTailleIdentification = 512;
constexpr int32_t kCasesDialogue = 600;
constexpr int32_t kAgeMajoriteSociale = 16;
constexpr int32_t kGroupeAssure = 4;

const char* titre() { return "Téléservice Assurance Maladie"_w1252.c_str(); }
const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }
const char* medico() { return "Médico_administratif"_w1252.c_str(); }

std::string cle(const char* section, const char* nom, const char* defaut = "",
                uint32_t taille = 1024) {
  return Ini_LireCle(section, nom, defaut, profil(), taille);
}
// A null `valeur` deletes the key, which cartes_imti uses to clear `Orbile`.
void ecrire(const char* section, const char* nom, const char* valeur) {
  WritePrivateProfileString(section, nom, valeur, profil());
}
std::string interface(const char* nom) { return Chemin_FichierInterfaceTexte(nom); }

// What differs between the members.
struct Membre {
  TeleserviceAM sorte;
  // Both the profile section holding the member's settings and the name given to the report
  // runner.
  const char* section;
  // This file name and the next are defaults, used when the member's section sets no `Envelope` or
  // `Body`.
  const char* enveloppe;
  const char* corps;
  // Bytes allocated for the answer, its terminating zero included.
  int32_t taille_resultat;
  // File name in the interface directory.
  const char* flux;
  // Whether an XML copy of the flux file is made when `FluxXML` is on.
  bool copie_xml;
  const char* page;
};
// The rows must stand in the order of the TeleserviceAM values: membre() indexes the table
// directly and does not compare `sorte`. The arrays of EtatTeleservicesAM use the same index, so a
// further member needs a row here and a larger size there.
constexpr Membre kMembres[] = {
    {TeleserviceAM::IMTi, "IMTi", "IMTenv.txt", "IMTbody.txt", 16384, "Actes_MT.par", true,
     "IMT.htm"},
    {TeleserviceAM::DMTi, "DMTi", "DMTenv.txt", "DMTbody.txt", 16384, "Patient_DMT.par", false,
     "DMT.htm"},
    {TeleserviceAM::HRi, "HRi", "HRenv.txt", "HRall.txt", 524288, "Patient_HR.par", false,
     "HR.htm"},
    {TeleserviceAM::ALDi, "ALDi", "ALDenv.txt", "ALDbody.txt", 16384, "Patient_ALD.par", true,
     "ALD.htm"},
};
const Membre& membre(TeleserviceAM s) { return kMembres[static_cast<int>(s)]; }

// The result buffer of each member, from its request to its end function.
struct EtatTeleservicesAM {
  std::unique_ptr<char[]> resultats[4];
  std::size_t affichage[4] = {};  // length of the display part, counted by the flux writer
};
EtatTeleservicesAM& etat() {
  static EtatTeleservicesAM e;
  return e;
}

// -- the services' own places ------------------------------------------------------------------

int32_t assertion_cps_valide() { return Cps_AssertionValide(0) != 0 ? 1 : 0; }
// Like the wrapper above, it fixes the argument at 0 and reduces the result to 0 or 1, to fit the
// parameterless entries of the service table.
int32_t assertion_cps_nouvelle() { return GenererAssertionSignee(0) != 0 ? 1 : 0; }
int echanger(char* resultat, int32_t taille) {
  return Teleservice_Appeler(kFenetreEchange, 0, kDrapeauxEchange, resultat, taille);
}

// The entries are positional and must follow the field order of ServicesTeleservicesAM. The card
// and assertion fallbacks return 0, which the callers read as absent or failed. The exchange
// fallback also empties the buffer, so that requete finds an empty text and reports its general
// connection message.
constexpr ServicesTeleservicesAM kReplis{
    [] {
      Service_NonDisponible("TeleservicesAM.pelv_charge");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.assertion_cps_valide");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.assertion_cps_nouvelle");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.carte_orbile_presente");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.carte_orbile_du_patient");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.assertion_orbile");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.EcrireAssertionOrbile");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.mode_ecarte");
      return 0;
    },
    [] {
      Service_NonDisponible("TeleservicesAM.session_ecarte");
      return 0;
    },
    [](char* r, int32_t t) {
      Service_NonDisponible("TeleservicesAM.echanger");
      if (r != nullptr && t > 0) r[0] = '\0';
      return 1;
    },
    [](const char*, int64_t) {
      Service_NonDisponible("TeleservicesAM.page_resultat");
      return 1;
    }};

using thelvane::runtime::Service;
auto& famille() {
  using S = ServicesTeleservicesAM;
  // Built on first use. Each Service ties the name of an entry to its field in the table, so a new
  // field needs its fallback in kReplis and its line here.
  static thelvane::runtime::ServicesInstallables f(
      "TeleservicesAM", kReplis, Service{"pelv_charge", &S::pelv_charge},
      Service{"assertion_cps_valide", &S::assertion_cps_valide},
      Service{"assertion_cps_nouvelle", &S::assertion_cps_nouvelle},
      Service{"carte_orbile_presente", &S::carte_orbile_presente},
      Service{"carte_orbile_du_patient", &S::carte_orbile_du_patient},
      Service{"assertion_orbile", &S::assertion_orbile},
      Service{"assertion_appli_carte", &S::assertion_appli_carte},
      Service{"mode_ecarte", &S::mode_ecarte}, Service{"session_ecarte", &S::session_ecarte},
      Service{"echanger", &S::echanger}, Service{"page_resultat", &S::page_resultat});
  return f;
}
const ServicesTeleservicesAM& services() { return famille().en_place(); }

// -- texts -------------------------------------------------------------------------------------

// Calls `f` on each line of the text (its line feed and a CR before it left out).
template <typename F>
void pour_chaque_ligne(std::string_view t, F f) {
  // "a\r\nb\n" gives "a" and "b": the final line feed opens no further empty line, while an empty
  // line in the middle is passed on. A lone CR stays inside its line, unlike in flux() below.
  for (std::size_t p = 0; p < t.size();) {
    std::size_t q = t.find('\n', p);
    if (q == std::string_view::npos) q = t.size();
    std::string_view l = t.substr(p, q - p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    f(l);
    p = q + 1;
  }
}

constexpr const auto& kNoteAutreOrganisme =
    " (ces informations proviennent d’un régime/caisse/centre différent(s) de celui issu de la carte orbile)"_w1252;
constexpr const auto& kNoteProtocole =
    "Les informations relatives à l'ALD du patient sont anciennes et peuvent justifier l'actualisation de "
    "son protocole de soins."_w1252;
// The same warning as the one above, led by a line break and an indent because it follows a
// displayed line; the other goes inside a flux value, where a line break would split the entry.
constexpr const auto& kNoteProtocoleAffichage =
    "\n        NB : les informations relatives à l'ALD du patient sont anciennes et peuvent justifier "
    "l'actualisation de son protocole de soins."_w1252;

// -- flux files --------------------------------------------------------------------------------

void supprimer_flux(TeleserviceAM s) { Ini_Supprimer(interface(membre(s).flux).c_str()); }

// The flux file made afresh, private; 1 written.
int32_t ecrire_flux(TeleserviceAM s, std::string_view contenu) {
  const std::string chemin = interface(membre(s).flux);
  // The old file goes first, so that a failed write does not leave the answer of an earlier
  // request to be taken for this one.
  Ini_Supprimer(chemin.c_str());
  return thelvane::plateforme::remplacer_fichier(chemin, contenu, kModeFlux) ==
                 thelvane::plateforme::EchecRemplacement::aucun
             ? 1
             : 0;
}

int32_t ecrire_flux_membre(TeleserviceAM s, const char* resultat) {
  const std::string_view r = resultat != nullptr ? std::string_view(resultat) : std::string_view();
  // The display length is recorded here and read by afficher, so this function has to run before
  // it. A null answer counts as empty and gives length 0.
  etat().affichage[static_cast<int>(s)] = TeleservicesAM_DebutFlux(r);
  // ALDi has a rewriting of its own that inserts notes; the other members go through the section
  // filter.
  return ecrire_flux(s, s == TeleserviceAM::ALDi ? ALDi_Flux(r) : TeleservicesAM_Flux(r));
}

// -- headers -----------------------------------------------------------------------------------

std::string valeur_entete(const char* section, const char* nom) {
  return cle(section, nom, "", kTailleEntete);
}
std::string nom_beneficiaire() {
  return valeur_entete(ben(), "Nom") + " " + valeur_entete(ben(), "Prénom"_w1252.c_str());
}
// "Demande effectuée pour le bénéficiaire : " and the organism; `omettre` leaves out a caisse
// "000" and a centre "9999" (and empty ones), which name no real organism.
void entete_demande(int64_t fenetre, bool centre, bool omettre) {
  const std::string regime = valeur_entete(medico(), "Code_régime"_w1252.c_str());
  const std::string caisse = valeur_entete(medico(), "Caisse_gestionnaire");
  const std::string centre_gestionnaire = valeur_entete(medico(), "Centre_gestionnaire");
  std::string t = "Demande effectuée pour le bénéficiaire : "_w1252.c_str() + nom_beneficiaire();
  t += centre ? "   régime - caisse - centre : "_w1252.c_str()
              : "   régime - caisse : "_w1252.c_str();
  t += regime + " ";
  // With `omettre`, regime "01", caisse "000" and centre "9999" leave "01" followed by the two
  // separating blanks; without it the values are shown as they were read.
  if (!omettre || (!caisse.empty() && caisse != "000")) t += caisse;
  if (centre) {
    t += " ";
    if (!omettre || (!centre_gestionnaire.empty() && centre_gestionnaire != "9999"))
      t += centre_gestionnaire;
  }
  t += "\n\n";
  Fen_AjouterChaine(fenetre, t.c_str());
}

// -- reports -----------------------------------------------------------------------------------

int32_t echec(int64_t fenetre, const char* message) {
  // The result is 0 by design, so that a caller can report and fail in one `return echec(...)`.
  KOB_Err_Message(fenetre, message, titre(), kDrapeauErreur);
  return 0;
}

constexpr const auto& kPelv =
    "Erreur au chargement de la librairie PELV - erreur d'installation"_w1252;
constexpr const auto& kAssertionCps =
    "Echec dans le calcul de l'assertion CPS - vérifier la présence et le type de carte CPS"_w1252;
constexpr const auto& kAssertionOrbile = "Echec dans le calcul de l'assertion Orbile"_w1252;
constexpr const auto& kCarteSubstituee = "Carte Orbile retirée ou substituée"_w1252;
constexpr const auto& kAuthentificationExpiree =
    "Authentification patient expirée (une nouvelle authentification apOB doit être réalisée)"_w1252;

// -- the cards ---------------------------------------------------------------------------------

// Field n of the patient card's group 4, right-aligned on `largeur` digits padded with '0'.
std::string champ_assure(int32_t n, std::size_t largeur) {
  // Without a card or without the field the text stays empty and comes back as zeros: width 3
  // gives "000", and "12" gives "012". A value longer than the width is kept whole.
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  std::string t;
  if (ZoneCartePatient.donnees != nullptr &&
      KOB_Find_field(kGroupeAssure, 1, n, ZoneCartePatient.donnees, ZoneCartePatient.utilise, &d,
                     &l) != 0)
    t.assign(reinterpret_cast<const char*>(d), l);
  if (t.size() < largeur) t.insert(0, largeur - t.size(), '0');
  return t;
}

// A caisse "000" or a centre "9999" names no organism: the patient file must not send it.
void retirer_organisme_fictif() {
  const std::string patient = interface("Patient.par");
  // The section is named without accents when `VersionPatient.par` is not zero; the keys must be
  // deleted under the name that the file uses.
  const char* section =
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionPatient.par", 0, profil()) != 0
          ? "Medico_administratif"
          : medico();
  // A null value deletes the key. An absent field also reads as "000" here, so the caisse is then
  // removed too; an absent centre reads as "0000" and its key stays.
  if (champ_assure(5, 3) == "000")
    WritePrivateProfileString(section, "Caisse_gestionnaire", nullptr, patient.c_str());
  if (champ_assure(6, 4) == "9999")
    WritePrivateProfileString(section, "Centre_gestionnaire", nullptr, patient.c_str());
  Ini_ViderSiModifie(patient.c_str());
}

// The patient's assertion of the card in the reader: 1 made, else reported.
int32_t assertion_carte(int64_t fenetre) {
  const ServicesTeleservicesAM& s = services();
  // The card is checked before the assertion is computed, so that a card withdrawn or exchanged
  // since it was read is reported as such and no assertion is made from it.
  if (s.carte_orbile_du_patient() == 0) return echec(fenetre, kCarteSubstituee.c_str());
  if (s.assertion_orbile() == 0) return echec(fenetre, kAssertionOrbile.c_str());
  return 1;
}
// The electronic card's application assertion: 1 made (Orbile "O"), else reported.
int32_t assertion_appli(int64_t fenetre) {
  if (services().assertion_appli_carte() == 0) return echec(fenetre, kAssertionOrbile.c_str());
  // Written after the assertion has succeeded, so that the mark does not announce one that could
  // not be made.
  ecrire("Standard", "Orbile", "O");
  return 1;
}

int32_t cartes_imti(int64_t fenetre) {
  const ServicesTeleservicesAM& s = services();
  // The library is required unless `Accept_APIKW` is on; in that case the test stops at its first
  // half and pelv_charge is not called.
  if (Ini_LireOuiNon("KORUM-Orbile", "Accept_APIKW", 0, profil()) == 0 && s.pelv_charge() == 0)
    return echec(fenetre, kPelv.c_str());
  // A CPS assertion that is still valid is reused; a new one is made when there is none.
  if (s.assertion_cps_valide() == 0 && s.assertion_cps_nouvelle() == 0)
    return echec(fenetre, kAssertionCps.c_str());
  // Cleared before the patient's side is examined, so that an "O" left by an earlier request does
  // not stand for this one. It is set again on the two paths that obtain an assertion, and stays
  // absent when the request goes without one.
  ecrire("Standard", "Orbile", nullptr);
  if (s.carte_orbile_presente() == 0) {
    // Without a card the patient may have authenticated through the card's application; the
    // request may also go without any patient assertion.
    if (s.mode_ecarte() != 0) {
      // Reached without a card and with the mode on: an expired session stops the request here,
      // whereas with the mode off it goes on without a patient assertion.
      if (s.session_ecarte() == 0) return echec(fenetre, kAuthentificationExpiree.c_str());
      if (assertion_appli(fenetre) == 0) return 0;
    }
  } else {
    if (assertion_carte(fenetre) == 0) return 0;
    ecrire("Standard", "Orbile", "O");
  }
  // Runs on each successful path, with or without a card, and before requete makes the exchange.
  retirer_organisme_fictif();
  return 1;
}

// DMTi, ALDi and HRi: a patient assertion is required. HRi knows no expired session: without a
// valid one the card must be there.
int32_t cartes_patient_requis(int64_t fenetre, TeleserviceAM m) {
  const ServicesTeleservicesAM& s = services();
  if (s.pelv_charge() == 0) return echec(fenetre, kPelv.c_str());
  // DMTi accepts a CPS assertion that is still valid, while HRi and ALDi ask for a new one at each
  // request.
  const bool cps = m == TeleserviceAM::DMTi
                       ? s.assertion_cps_valide() != 0 || s.assertion_cps_nouvelle() != 0
                       : s.assertion_cps_nouvelle() != 0;
  if (!cps) return echec(fenetre, kAssertionCps.c_str());
  const bool mode = s.mode_ecarte() != 0;
  // An open session is enough and the reader is not consulted. With the mode off, the last line
  // requires the card; with the mode on and no session, DMTi and ALDi stop and HRi goes on to the
  // card.
  if (mode && s.session_ecarte() != 0) return assertion_appli(fenetre);
  if (mode && m != TeleserviceAM::HRi) return echec(fenetre, kAuthentificationExpiree.c_str());
  return assertion_carte(fenetre);
}

// -- one request -------------------------------------------------------------------------------

void copier_reglages(const Membre& m) {
  // Reads a key from the member's own section, or its default, and writes it to a section common
  // to the four members. Each request therefore overwrites the settings of the one before, and the
  // copy has to be made again before each exchange.
  auto copier = [&](const char* nom, const char* defaut, const char* section, const char* cible) {
    ecrire(section, cible, cle(m.section, nom, defaut, kTailleReglage).c_str());
  };
  copier("URL", "/lps", "Host", "URL");
  // The insurer's teleservices host of the production network.
  copier("Host", "services-ps.ameli.fr", "Host", "Host");
  copier("Rootcert", "RootcertC_TLSi.pem", "Host", "Rootcert");
  copier("Envelope", m.enveloppe, "Requete", "Envelope");
  copier("Body", m.corps, "Requete", "Body");
}

void ecrire_version_lps() {
  char version[16] = {};
  VersionApplication(nullptr, version);
  // Keeps the first four characters: "1.75.3" becomes "1.75". The buffer starts zeroed, so a
  // shorter version stays a proper string.
  version[4] = '\0';
  ecrire("Standard", "Version_LPS", version);
}

// `resultat` comes by reference because DMTi shortens it, and requete then uses what is left as
// its error message.
void afficher(int64_t fenetre, const Membre& m, std::string& resultat, bool succes) {
  // The length was counted by the flux writer; the minimum keeps the cuts below within the text.
  const std::size_t debut = std::min(etat().affichage[static_cast<int>(m.sorte)], resultat.size());
  switch (m.sorte) {
    case TeleserviceAM::IMTi:
      Fen_AjouterChaine(fenetre, resultat.substr(0, debut).c_str());
      break;
    case TeleserviceAM::DMTi:
      Fen_AjouterChaine(fenetre, resultat.substr(0, debut).c_str());
      // Drops the section part, so that a failure message shows the readable text without the flux
      // lines.
      resultat.resize(debut);
      // Printed after a successful exchange, not after a refusal or a connection failure.
      if (succes) ImprimerDocumentPDF(fenetre, 1);
      break;
    case TeleserviceAM::HRi:
      // HRi shows the whole answer, sections included, where the other three stop at the first
      // section line.
      Fen_AjouterChaine(fenetre, HRi_Affichage(resultat).c_str());
      break;
    case TeleserviceAM::ALDi:
      Fen_AjouterChaine(
          fenetre, ALDi_Affichage(std::string_view(resultat).substr(0, debut), succes).c_str());
      break;
  }
}

int32_t requete(int64_t fenetre, TeleserviceAM sorte) {
  const Membre& m = membre(sorte);
  const int i = static_cast<int>(sorte);
  // Consent comes before the flux file, the buffer and the settings are touched, so a refusal
  // leaves them as they were.
  if (sorte == TeleserviceAM::DMTi && DMTi_Consentement(fenetre) == 0)
    return echec(fenetre, "La déclaration n'a pas été envoyée"_w1252.c_str());
  // The old flux is removed at once, so that a request stopped at the card checks leaves none
  // behind. The ALDi file is spared here and stays until ecrire_flux replaces it after the
  // exchange.
  if (sorte != TeleserviceAM::ALDi) supprimer_flux(sorte);
  // Frees the buffer of an earlier request if fin did not run. The nothrow form gives null, tested
  // below, in place of an exception.
  etat().resultats[i].reset(new (std::nothrow) char[static_cast<std::size_t>(m.taille_resultat)]);
  char* tampon = etat().resultats[i].get();
  if (tampon == nullptr) return echec(fenetre, "Erreur interne d'allocation");
  // Makes the buffer an empty string even if the exchange writes nothing.
  tampon[0] = '\0';
  switch (sorte) {
    case TeleserviceAM::IMTi:
      IMTi_Entete(fenetre);
      break;
    case TeleserviceAM::DMTi:
      DMTi_Entete(fenetre);
      break;
    case TeleserviceAM::HRi:
      HRi_Entete(fenetre);
      break;
    case TeleserviceAM::ALDi:
      ALDi_Entete(fenetre);
      break;
  }
  copier_reglages(m);
  // The failure has already been reported by the card functions, so nothing is added here.
  if ((sorte == TeleserviceAM::IMTi ? cartes_imti(fenetre)
                                    : cartes_patient_requis(fenetre, sorte)) == 0)
    return 0;
  ecrire_version_lps();
  const int r = services().echanger(tampon, m.taille_resultat);
  // Forces an end inside the buffer, since the text is read as a C string from here on, even if
  // the exchange filled it to the last byte.
  tampon[m.taille_resultat - 1] = '\0';
  // The flux is written whatever the exchange returned, so a failed request can still produce a
  // file. The XML copy needs a successful write, a member that allows it and `FluxXML` on.
  if (ecrire_flux_membre(sorte, tampon) != 0 && m.copie_xml &&
      Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0)
    ConvertirParEnXML(interface(m.flux).c_str());
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), tampon);
  // afficher works on this copy; the buffer itself is kept until fin.
  std::string resultat(tampon);
  afficher(fenetre, m, resultat, r == ECHANGE_OK);
  if (r == ECHANGE_OK) return 1;
  // Removes one final line feed, so that the message does not end on an empty line.
  if ((sorte == TeleserviceAM::HRi || sorte == TeleserviceAM::ALDi) && !resultat.empty() &&
      resultat.back() == '\n')
    resultat.pop_back();
  // On failure the answer text itself is the message; the general sentence serves when that text
  // is empty.
  return echec(
      fenetre,
      resultat.empty()
          ? "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252
                .c_str()
          : resultat.c_str());
}

// Keeps exceptions, such as a failed string allocation, from passing through the callers' window
// callbacks. Whatever was thrown is reported as an allocation error and the request counts as
// failed.
int32_t requete_protegee(int64_t fenetre, TeleserviceAM sorte) {
  try {
    return requete(fenetre, sorte);
  } catch (...) {
    return echec(fenetre, "Erreur interne d'allocation");
  }
}

int32_t fin(int64_t fenetre, TeleserviceAM sorte) {
  // Harmless when no buffer was allocated, so fin can follow a request that stopped early.
  etat().resultats[static_cast<int>(sorte)].reset();
  services().page_resultat(membre(sorte).page, fenetre);
  return 1;
}

// -- dialogs -----------------------------------------------------------------------------------

template <const char* kSection>
int32_t valider_mode(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases, int32_t nombre,
                     int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                     int32_t) {
  // Without a box there is no choice to record, and the setting stays as it was.
  if (cases == nullptr || nombre < 1) return 0;
  ecrire(kSection, "Automatique", cases[0] != 0 ? "O" : "N");
  return 1;
}

int32_t dialogue_mode(int64_t fenetre, const char* section, const char* libelle,
                      const char* titre_dialogue, Dlg_FonctionValidation validation) {
  Dlg_Taille(180, 50);
  Dlg_Cases(1, kCasesDialogue);
  // The box opens on the current setting, read as off when the key is missing.
  Dlg_Case(0, Ini_LireOuiNon(section, "Automatique", 0, profil()) != 0 ? 1 : 0);
  Dlg_CasePosition(0, libelle, 20, 8, 152, 15, 1);
  Dlg_SurValidation(validation);
  return Dlg_Executer(titre_dialogue, fenetre);
}
// Named arrays because a string literal cannot be a template argument. The section goes through
// the template since the validation callback has no parameter to carry it, which gives one
// function for each section.
constexpr char kSectionIMTi[] = "IMTi";
constexpr char kSectionALDi[] = "ALDi";

// The two boxes of the consent dialog as the practitioner left them.
struct Consentement {
  bool confirme = false, accepte = false;
};
// Static because the validation callback has no context argument through which to return the two
// boxes to DMTi_Consentement.
Consentement& consentement() {
  static Consentement c;
  return c;
}
int32_t valider_consentement(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases,
                             int32_t nombre, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                             int32_t, int64_t*, int32_t) {
  // A missing box counts as not ticked. The dialog is accepted either way; DMTi_Consentement
  // decides afterwards whether the consent is complete.
  consentement() = Consentement{cases != nullptr && nombre >= 1 && cases[0] != 0,
                                cases != nullptr && nombre >= 2 && cases[1] != 0};
  return 1;
}

constexpr const auto& kMentionDMTi =
    "<b>Important :</b><br>Conformément à l'article L 162-5-3 du code de la sécurité sociale, l'assuré de 16 "
    "ans et plus indique à son organisme gestionnaire de régime de l'assurance maladie le nom du médecin "
    "traitant qu'il a choisi avec l'accord de celui-ci.<br>La loi 78.17 modifiée relative à l'informatique, aux "
    "fichiers et aux libertés s'applique aux réponses faites sur ce formulaire. Elle garantit un droit d'accès "
    "et de rectification pour les données vous concernant ainsi que pour celles de l'assuré.<br>La présente "
    "déclaration de choix de médecin traitant annule et remplace une éventuelle déclaration réalisée "
    "antérieurement.<br><br><i>En cochant cette case, je confirme avoir informé mon patient de la réalisation "
    "de la présente déclaration par mes soins et il est averti qu'il peut modifier son choix à tout "
    "moment.</i><br>"_w1252;

// -- the commands ------------------------------------------------------------------------------

bool cartes_lues(int64_t fenetre) {
  // The patient guard runs after the one for the practitioner's card has passed, so a missing
  // practitioner's card is handled first.
  return Garde_CartePS(fenetre, titre()) != 0 && Garde_Patient(fenetre, titre()) != 0;
}

// The service window of the report runner: request, "Tab…" print, end.
template <TeleserviceAM kSorte>
void lancer() {
  // kSorte is a template parameter, so the lambdas need no capture. The request's result is
  // dropped here: its failures have been reported by then.
  Rapport_ExecuterAvecSuite([](int64_t f) { requete_protegee(f, kSorte); }, membre(kSorte).section,
                            nullptr, [](int64_t f) { fin(f, kSorte); }, nullptr);
}

void commande_imti(int64_t fenetre, CodeCommande) {
  if (cartes_lues(fenetre)) lancer<TeleserviceAM::IMTi>();
}
void commande_dmti(int64_t fenetre, CodeCommande) {
  if (!cartes_lues(fenetre)) return;
  lancer<TeleserviceAM::DMTi>();
  // The declaration's flux file does not outlive its report; those of IMTi and ALDi are kept for
  // later use.
  DMTi_SupprimerFlux();
}
void commande_aldi(int64_t fenetre, CodeCommande) {
  if (cartes_lues(fenetre)) lancer<TeleserviceAM::ALDi>();
}
void commande_hri(int64_t fenetre, CodeCommande) {
  if (!cartes_lues(fenetre)) return;
  // The history of a beneficiary of 16 or more is theirs alone: it is asked with their own card.
  const int32_t rang = static_cast<int32_t>(GetPrivateProfileInt(ben(), "Rang", 1, profil()));
  const ZoneGroupes& d = ZoneDroitsPatient;
  // The refusal needs three conditions together: two beneficiaries or more on the card, an age of
  // 16 or more, and a person who is not the insured. A child of 10 passes, one of 17 is refused,
  // and the insured passes at any age. A card with a single beneficiary is not tested for age.
  if (NombreBeneficiaires(ZoneCartePatient.donnees, ZoneCartePatient.utilise) >= 2 &&
      Beneficiaire_Age(rang, d.donnees, d.utilise) >= kAgeMajoriteSociale &&
      Beneficiaire_EstAssure(rang, d.donnees, d.utilise) == 0) {
    echec(
        fenetre,
        "Le bénéficiaire sélectionné a plus de 16 ans et n'est pas propriétaire de la carte Orbile"_w1252
            .c_str());
    return;
  }
  lancer<TeleserviceAM::HRi>();
  // As with DMTi, the file goes once the report is over, because it holds the patient's history of
  // care.
  HRi_SupprimerFlux();
}

// What these services are, shown from the menu.
void commande_mentions(int64_t fenetre, CodeCommande) {
  BoiteMessage(
      fenetre,
      "Les téléservices de l'Assurance Maladie donnent accès en ligne, pour le bénéficiaire de la carte "
      "lue, au médecin traitant déclaré, à la déclaration de choix du médecin traitant, à l'historique "
      "des remboursements et aux affections de longue durée. Pour chaque demande, les données du "
      "patient (identité, numéro d'immatriculation, organisme d'affiliation) sont échangées avec "
      "l'Assurance Maladie sur une liaison sécurisée authentifiée par la carte CPS."_w1252.c_str(),
      titre(), 0);
}

int32_t aldi_automatique(int64_t fenetre) { return ALDi_RequeteAutomatique(fenetre); }

}  // namespace

// -- text rules ----------------------------------------------------------------------------------

std::size_t TeleservicesAM_DebutFlux(std::string_view r) {
  // Gives the position of the first line made of a bracketed name: for "OK\r\n[Patient]\r\nNom=X"
  // it is 4. What lies before is display text, what follows is flux.
  for (std::size_t p = 0; p < r.size();) {
    std::size_t q = r.find('\n', p);
    if (q == std::string_view::npos) q = r.size();
    std::string_view l = r.substr(p, q - p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // The brackets must be the first and last characters once a CR is removed; a blank after the
    // ']' makes it an ordinary line.
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']') return p;
    p = q + 1;
  }
  // Without a section the whole text is for display and the flux part is empty.
  return r.size();
}

namespace {
// Each line of the flux part through `reecrire`, ended by CR LF. A lone CR also ends a line.
template <typename F>
std::string flux(std::string_view r, F reecrire) {
  std::string sortie;
  std::string_view partie = r.substr(TeleservicesAM_DebutFlux(r));
  for (std::size_t p = 0; p < partie.size();) {
    // CR, LF and CR LF each end one line, so "a\rb\nc" comes out as three lines ended by CR LF,
    // the last one included.
    std::size_t q = partie.find_first_of("\r\n", p);
    if (q == std::string_view::npos) q = partie.size();
    reecrire(partie.substr(p, q - p), sortie);
    sortie += "\r\n";
    // Steps over the LF of a CR LF pair, which would otherwise count as an additional empty line.
    if (q + 1 < partie.size() && partie[q] == '\r' && partie[q + 1] == '\n') ++q;
    p = q + 1;
  }
  return sortie;
}
}  // namespace

// The answer from its first section line on, through the history exports' section filter, one
// line at a time as the text scanner hands them.
std::string TeleservicesAM_Flux(std::string_view r) {
  char* tampon = nullptr;
  std::size_t taille = 0;
  std::FILE* sortie = ::open_memstream(&tampon, &taille);
  // When the memory stream cannot be opened, the lines are copied unfiltered from the first
  // section on, so that a flux is still produced.
  if (sortie == nullptr) return flux(r, [](std::string_view l, std::string& s) { s.append(l); });
  // The filter keeps its output stream between calls. The lines are handed to it from the start of
  // the answer, and it decides itself what comes before the first section.
  CopieSection_Commencer(sortie);
  for (std::size_t p = 0; p < r.size();) {
    std::size_t q = r.find_first_of("\r\n", p);
    if (q == std::string_view::npos) q = r.size();
    Texte_CopierDepuisSection(r.data() + p, q - p);
    if (q + 1 < r.size() && r[q] == '\r' && r[q + 1] == '\n') ++q;
    p = q + 1;
  }
  // Detaches the filter before the stream is closed, so that it does not keep a pointer to a
  // closed file.
  CopieSection_Commencer(nullptr);
  // The buffer and its size are dependable once the stream is closed, so the text is taken after
  // this call. The buffer then belongs to this function, which frees it.
  std::fclose(sortie);
  std::string texte(tampon != nullptr ? tampon : "", taille);
  std::free(tampon);
  return texte;
}

std::string ALDi_Flux(std::string_view r) {
  return flux(r, [](std::string_view l, std::string& s) {
    // The "(1)" mark points to a remark about another organism; the remark is written out on the
    // line itself.
    if (l.starts_with("Reponse") && l.find("(1)") != std::string_view::npos) {
      s.append(l);
      s += kNoteAutreOrganisme.vue();
    } else if (l.starts_with("Date_fin")) {
      s += "Date_fin=";
      // "Date_fin=" has nine characters; a line that is no longer than that has an empty list of
      // dates.
      std::string_view dates = l.size() > 9 ? l.substr(9) : std::string_view();
      // The dates are separated by '+', and the ones that read "Sans date" are replaced by the
      // protocol note: "20250101+Sans date" keeps its date, then '+', then the note. The
      // separators are put back between the parts, so the number and order of the entries do not
      // change.
      for (std::size_t p = 0;;) {
        const std::size_t q = std::min(dates.find('+', p), dates.size());
        const std::string_view d = dates.substr(p, q - p);
        if (p > 0) s += '+';
        if (d == "Sans date")
          s += kNoteProtocole.vue();
        else
          s.append(d);
        if (q >= dates.size()) break;
        p = q + 1;
      }
    } else {
      s.append(l);
    }
  });
}

std::string HRi_Affichage(std::string_view r) {
  std::string s;
  pour_chaque_ligne(r, [&](std::string_view l) {
    // The part before the first colon must be exactly "Nature", and the code is what follows the
    // last one, taken without trimming. "Nature:AM" becomes the heading for medical and dental
    // care; a line with a blank before the colon is copied as it is.
    const std::size_t deux_points = l.find(':');
    if (deux_points != std::string_view::npos && l.substr(0, deux_points) == "Nature") {
      const std::string_view code = l.substr(l.rfind(':') + 1);
      if (code == "AM")
        s += "Soins médicaux et dentaires :\n"_w1252.c_str();
      else if (code == "RD")
        s += "Radiologie :\n";
      else if (code == "LB")
        s += "Biologie :\n";
      else if (code == "OF")
        s += "Pharmacie / Fournitures :\n";
      else if (code == "CP")
        s += "Hospitalisation :\n";
      else if (code == "TR")
        s += "Transport :\n";
      else if (code == "IJ")
        s += "Arrêts indemnisés :\n"_w1252.c_str();
      else
        s.append(code).append("\n");
      return;
    }
    s.append(l.substr(0, kLigneAffichee)).append("\n");
  });
  return s;
}

std::string ALDi_Affichage(std::string_view a, bool succes) {
  std::string s;
  // The general remarks accompany a list of results, so they are left out after a failed exchange
  // and when the answer itself begins with "Erreur".
  if (succes && !a.starts_with("Erreur")) {
    s += "NB : La liste des ALD retournées peut ne pas être exhaustive dans certains cas."_w1252
             .c_str();
    s += "\n        ( ALD confidentielle et/ou filtrée par le régime,... )"_w1252.c_str();
    s +=
        "\n        Le libellé de l'ALD fourni par le service peut ne pas être celui qui a été utilisé par le "
        "médecin traitant pour remplir le protocole de soins."_w1252.c_str();
    s += "\n\n";
  }
  pour_chaque_ligne(a, [&](std::string_view l) {
    // Lines starting with '*' are not shown.
    if (l.starts_with('*')) return;
    s.append(l);
    if (l.find("[1]") != std::string_view::npos) s += kNoteAutreOrganisme.vue();
    // A line that starts with '>' and has no '<' gets the protocol warning: ">20200101" does,
    // ">20200101<20300101" does not.
    if (l.starts_with('>') && l.find('<') == std::string_view::npos)
      s += kNoteProtocoleAffichage.vue();
    s += "\n";
  });
  return s;
}

uint32_t HRi_DebutPeriode(uint32_t aujourdhui, int32_t mois) {
  // The cast selects the signed overload of the same name. With the unsigned argument left as it
  // is, this function would call itself without end.
  return static_cast<uint32_t>(::HRi_DebutPeriode(static_cast<int32_t>(aujourdhui), mois));
}

// -- the members ---------------------------------------------------------------------------------

int32_t IMTi_Requete(int64_t fenetre) { return requete_protegee(fenetre, TeleserviceAM::IMTi); }
int32_t DMTi_Requete(int64_t fenetre) { return requete_protegee(fenetre, TeleserviceAM::DMTi); }
int32_t HRi_Requete(int64_t fenetre) { return requete_protegee(fenetre, TeleserviceAM::HRi); }
int32_t ALDi_Requete(int64_t fenetre) { return requete_protegee(fenetre, TeleserviceAM::ALDi); }
int32_t IMTi_Fin(int64_t fenetre) { return fin(fenetre, TeleserviceAM::IMTi); }
int32_t DMTi_Fin(int64_t fenetre) { return fin(fenetre, TeleserviceAM::DMTi); }
int32_t HRi_Fin(int64_t fenetre) { return fin(fenetre, TeleserviceAM::HRi); }
int32_t ALDi_Fin(int64_t fenetre) { return fin(fenetre, TeleserviceAM::ALDi); }

int32_t IMTi_Mode(int64_t fenetre) {
  return dialogue_mode(fenetre, kSectionIMTi, " IMTi automatique en lecture de carte",
                       "Définir le mode de fonctionnement IMTi"_w1252.c_str(),
                       valider_mode<kSectionIMTi>);
}
int32_t ALDi_Mode(int64_t fenetre) {
  return dialogue_mode(fenetre, kSectionALDi, " ALDi automatique en lecture de carte",
                       "Définir le mode de fonctionnement ALDi"_w1252.c_str(),
                       valider_mode<kSectionALDi>);
}

int32_t DMTi_Consentement(int64_t fenetre) {
  // Cleared first, so that a dialog closed without validation does not reuse the consent given for
  // an earlier patient.
  consentement() = Consentement{};
  const std::string beneficiaire_nom = cle(ben(), "Nom"),
                    beneficiaire_prenom = cle(ben(), "Prénom"_w1252.c_str());
  const char* assure = "Assuré"_w1252.c_str();
  // Each text in its own variable: one long expression of them is more than some compilers take.
  const std::string titre = "<br><b>Identification de l'assuré(e) et du bénéficiaire</b><br>"_w1252.c_str();
  const std::string l_assure = "L'assuré(e) : "_w1252.c_str();
  const std::string cle_prenom = "Prénom"_w1252.c_str();
  const std::string cle_numero = "Numéro"_w1252.c_str();
  const std::string cle_cle = "Clé"_w1252.c_str();
  const std::string le_beneficiaire = "Le bénéficiaire : "_w1252.c_str();
  const std::string accord =
      "<br><br><i>En cochant cette case, j'accepte d'être le médecin traitant du bénéficiaire indiqué ci-dessus "
      "et mon patient ou le titulaire de l'autorité parentale accepte que je signifie son choix en transmettant "
      "cette déclaration à la CPAM pour son compte.</i><br>"_w1252.c_str();
  // The insured's surname and first name default to the beneficiary's, so both lines show the same
  // person when the profile names no separate insured.
  std::string identification = titre + l_assure + cle(assure, "Nom", beneficiaire_nom.c_str()) + " " +
                               cle(assure, cle_prenom.c_str(), beneficiaire_prenom.c_str()) + " (" +
                               cle(assure, cle_numero.c_str()) + "-" + cle(assure, cle_cle.c_str()) +
                               ")<br>" + le_beneficiaire + beneficiaire_nom + " " +
                               beneficiaire_prenom + accord;
  if (identification.size() > kTailleIdentification - 1)
    identification.resize(kTailleIdentification - 1);
  Dlg_Taille(360, 240);
  Dlg_Textes(2);
  Dlg_Texte(0, kMentionDMTi.c_str());
  Dlg_TextePosition(0, 10, 10, 340, 8);
  Dlg_Texte(1, identification.c_str());
  Dlg_TextePosition(1, 20, 150, 320, 10);
  Dlg_Cases(2, kCasesDialogue);
  // Both boxes start unticked, so that consent takes two deliberate actions.
  Dlg_Case(0, 0);
  Dlg_CasePosition(0, "Confirmer", 20, 106, 10, 12, 2);
  Dlg_Case(1, 0);
  Dlg_CasePosition(1, "Accepter", 20, 176, 10, 12, 3);
  Dlg_SurValidation(valider_consentement);
  const int32_t r = Dlg_Executer("Déclaration de choix du Médecin Traitant"_w1252.c_str(), fenetre);
  // The dialog's result counts when both boxes are ticked; otherwise 0 is returned, on which
  // requete reports that the declaration was not sent.
  return consentement().confirme && consentement().accepte ? r : 0;
}

// The first flag shows the centre, the second leaves out placeholder organisms. DMTi shows no
// centre, and ALDi shows the values as read.
void IMTi_Entete(int64_t fenetre) { entete_demande(fenetre, true, true); }
void DMTi_Entete(int64_t fenetre) { entete_demande(fenetre, false, true); }
void ALDi_Entete(int64_t fenetre) { entete_demande(fenetre, true, false); }

// The head of the reimbursement-history report, the period's start recorded: one routine with
// the history exports'.
void HRi_Entete(int64_t fenetre) { HRi_EnteteRapport(fenetre); }

int32_t IMTi_EcrireFlux(const char* r) { return ecrire_flux_membre(TeleserviceAM::IMTi, r); }
int32_t DMTi_EcrireFlux(const char* r) { return ecrire_flux_membre(TeleserviceAM::DMTi, r); }
int32_t HRi_EcrireFlux(const char* r) { return ecrire_flux_membre(TeleserviceAM::HRi, r); }
int32_t ALDi_EcrireFlux(const char* r) { return ecrire_flux_membre(TeleserviceAM::ALDi, r); }
void DMTi_SupprimerFlux() { supprimer_flux(TeleserviceAM::DMTi); }
void HRi_SupprimerFlux() { supprimer_flux(TeleserviceAM::HRi); }
void ALDi_SupprimerFlux() { supprimer_flux(TeleserviceAM::ALDi); }

int32_t ALDi_RequeteAutomatique(int64_t fenetre) {
  // The result is not examined: fin runs after a failure too, which frees the buffer and opens the
  // page, and the function returns 1 in both cases.
  ALDi_Requete(fenetre);
  ALDi_Fin(fenetre);
  return 1;
}
void ALDi_EffacerReponse() { ALDi_SupprimerFlux(); }

ServicesTeleservicesAM TeleservicesAM_DefinirServices(const ServicesTeleservicesAM& s) {
  // Returns the table that was in place, so that a caller can put it back later.
  return famille().installer(s);
}

void TeleservicesAM_Installer() {
  // The entries are positional, in the same order as kReplis; swapping two of the same signature
  // would compile and call the wrong service.
  famille().installer(ServicesTeleservicesAM{
      PELV_EstCharge, assertion_cps_valide, assertion_cps_nouvelle, ControlerPresenceCarteOrbile,
      ControlerCarteOrbileMedicoAdm, GenererAssertionOrbile, EcrireAssertionOrbile, EOB_ModeActif,
      EOB_SessionValide, echanger, boxfexp_proc_tlsi});
  Commande_DefinirGestionnaire(400, commande_mentions);
  Commande_DefinirGestionnaire(401, commande_hri);
  Commande_DefinirGestionnaire(402, commande_dmti);
  Commande_DefinirGestionnaire(403, commande_imti);
  Commande_DefinirGestionnaire(405, commande_aldi);
  // The mode commands carry the number of their request plus 9000: 403 and 9403, 405 and 9405.
  Commande_DefinirGestionnaire(9403, [](int64_t fenetre, CodeCommande) { IMTi_Mode(fenetre); });
  Commande_DefinirGestionnaire(9405, [](int64_t fenetre, CodeCommande) { ALDi_Mode(fenetre); });
  // An empty table is put in place for a moment to get back the current one. Two entries are then
  // changed and the table is reinstalled, so that services set by others are kept.
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.ALDi_RequeteAutomatique = aldi_automatique;
  cartes.ALDi_EffacerReponse = ALDi_EffacerReponse;
  CommandesCartes_DefinirServices(cartes);
}
