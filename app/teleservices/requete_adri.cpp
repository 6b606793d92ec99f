/*
 * Asks the health insurance's online service for the current patient's rights and rebuilds the
 * patient and rights zones from the answer. The direct command, the automatic request after a card
 * read and the invoice commands meet in ADRi_Requete, which runs one Requete. Its answer, live,
 * replayed or simulated, goes to OB.par, then AMC.par, is loaded by nested define commands and
 * ends in Patient.par. Calls outside go through a replaceable table, filled by ADRi_Installer. The
 * outcome stays in a process-wide state that callers read after the request, and they release the
 * answer buffer themselves.
 */
#include "requete_adri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assertions_cps.h"
#include "beneficiaires.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_facture.h"
#include "configuration_demarrage.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "etat_adr.h"
#include "etat_cartes.h"
#include "flux_patient.h"
#include "fenetres_texte.h"
#include "flux_xml.h"
#include "base_amc.h"
#include "base_patients.h"
#include "fusion_profils.h"
#include "identifiant_patient.h"
#include "index_adri.h"
#include "jour_de_travail.h"
#include "messages_postes.h"
#include "mode_commande.h"
#include "appels_kob.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "services_pont.h"
#include "statistiques_adri.h"
#include "tables_tab.h"
#include "verrous.h"
#include "zone_groupes.h"
#include "zones_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauxQuestion = 0x10 | 0x20;
// The one answer of question() that lets the request go on; the uninstalled service returns 3,
// which therefore counts as a refusal.
constexpr int32_t kReponseOui = 2;
// The rights request's exchange: flag word and answer buffer.
constexpr uint32_t kDrapeauxEchange = 0x88;
// The last byte is kept for the final NUL, so an answer holds at most 65535 characters.
constexpr std::size_t kTailleReponse = 65536;
// Command-mode words of the nested commands.
constexpr uint64_t kModeDefinitionPatient = 4;
constexpr uint64_t kModeDefinitionAMC = 0x8000000;
constexpr int32_t kCommandeDefinirPatient = 46;
constexpr int32_t kCommandeDefinirAMC = 49;
constexpr int32_t kCommandeADRi = 406;
constexpr int32_t kCommandeModeADRi = 9406;
// Groups of the rights zone.
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeMutuelle = 107;
constexpr int32_t kGroupeAMC = 109;
constexpr int32_t kGroupeIndicateurs = 112;
constexpr int32_t kGroupeAssure = 4;
// Panel fields.
constexpr int32_t kPanneauEtat = 0;
constexpr int32_t kPanneauStatut = 2;
constexpr int32_t kPanneauDroitsAMO = 31;
constexpr int32_t kPanneauADR = 67;
// The answer's organism number that the define-AMC command knows under another form.
constexpr std::string_view kMutuelleAncienne = "75500025";
constexpr std::string_view kMutuelleNouvelle = "75500017-B";
// Flux files hold the patient's identity and rights.
constexpr mode_t kModeFlux = 0600;

const char* titre() { return "Téléservice Assurance Maladie"_w1252.c_str(); }
const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }
const char* medico() { return "Médico_administratif"_w1252.c_str(); }

std::string cle(const char* section, const char* nom, const char* defaut = "", uint32_t taille = 1024,
                const char* fichier = nullptr) {
  // Reads the main profile unless another file is given, so the calls on OB.par and AMC.par have
  // to pass their path.
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
bool oui(const char* section, const char* nom, bool defaut = false) {
  return Ini_LireOuiNon(section, nom, defaut ? 1 : 0, profil()) != 0;
}
std::string interface(const char* nom) {
  char t[1024];
  Chemin_FichierInterface(nom, t, sizeof t);
  return t;
}

// The process-wide state of the request.
struct EtatADRi {
  // Twenty characters and the final NUL; Requete::executer cuts the identifier to the same length
  // before comparing and copying it.
  char patient[21] = {};  // identifier of the last request's patient
  // Set for failures shown as errors, not for those shown as warnings. Callers that must tell
  // whether the rights came therefore also look at `echec`.
  int32_t erreur = 0;
  // Why the last request did not acquire the rights: the text of its failure's report (error or
  // warning), empty when it did. A host that asked for the request is answered with it.
  std::string echec;
  // Allocated anew by each request that gets past its first checks and kept after it, until
  // ADRi_LibererReponse.
  std::unique_ptr<char[]> reponse;
};
EtatADRi& etat() {
  // Built on first use, so it exists whichever entry point is called first.
  static EtatADRi e;
  return e;
}

// -- the services' own places --------------------------------------------------------------------

int32_t assertion_cps() { return Cps_AssertionValide(0) != 0 || GenererAssertionSignee(0) != 0 ? 1 : 0; }
// When this holds, the request does without the patient card's assertion and the checks that come
// with it.
int32_t session_ecarte() { return EOB_ModeActif() != 0 && EOB_SessionValide() != 0 ? 1 : 0; }
int echanger(int64_t fenetre, char* resultat, int32_t taille) {
  return Teleservice_Appeler(fenetre, 0, kDrapeauxEchange, resultat, taille);
}
void executer(int64_t fenetre, int32_t commande) { PosterMessage(fenetre, commande, 1); }
// The AMO service validity of a patient flux belongs to the patient records' batch services.
int32_t service_amo_repli(const char*) {
  // Answers "not valid", which makes the request keep the card's own AMC groups. ADRi_Installer
  // leaves this entry unset, so another module can fill it.
  Service_NonDisponible("ADRi.ServiceAMO_ValideALaDate");
  return 0;
}
int32_t question(int64_t fenetre, const char* texte, const char* t) {
  return BoiteMessage(fenetre, texte, t, kDrapeauxQuestion);
}

// Until the request is installed, each call is named as not available and fails.
constexpr ServicesADRi kReplis{
    [] { Service_NonDisponible("ADRi.pelv_charge"); return 0; },
    [] { Service_NonDisponible("ADRi.assertion_cps"); return 0; },
    [] { Service_NonDisponible("ADRi.carte_orbile_presente"); return 0; },
    [] { Service_NonDisponible("ADRi.assertion_orbile"); return 0; },
    [] { Service_NonDisponible("ADRi.session_ecarte"); return 0; },
    [](int64_t, char* r, int32_t t) {
      Service_NonDisponible("ADRi.echanger");
      // The request reads the buffer as text whatever the result, so even the failing call leaves
      // an empty string, when there is room for one. The 1 returned tells it that the exchange
      // failed.
      if (t > 0) r[0] = '\0';
      return 1;
    },
    [](int64_t, int32_t) { Service_NonDisponible("ADRi.executer"); },
    service_amo_repli,
    [](int64_t, const char*, const char*) { Service_NonDisponible("ADRi.question"); return 3; }};

using thelvane::runtime::Service;
auto& famille() {
  using S = ServicesADRi;
  // Pairs each member of the table with the name it is reported under; a new service needs an
  // entry here as well as in kReplis.
  static thelvane::runtime::ServicesInstallables f(
      "ADRi", kReplis,
      Service{"pelv_charge", &S::pelv_charge}, Service{"assertion_cps", &S::assertion_cps},
      Service{"carte_orbile_presente", &S::carte_orbile_presente},
      Service{"assertion_orbile", &S::assertion_orbile},
      Service{"session_ecarte", &S::session_ecarte}, Service{"echanger", &S::echanger},
      Service{"executer", &S::executer}, Service{"service_amo_valide", &S::service_amo_valide},
      Service{"question", &S::question});
  return f;
}
const ServicesADRi& services() { return famille().en_place(); }

// -- reports ---------------------------------------------------------------------------------------

void erreur(int64_t fenetre, const std::string& message) {
  etat().erreur = 1;
  // The first report wins: a failure often brings others after it, and the host should be given
  // the cause, not its consequences.
  if (etat().echec.empty()) etat().echec = message;
  KOB_Err_Message(fenetre, message.c_str(), titre(), kDrapeauErreur);
}
void avertissement(int64_t fenetre, const std::string& message, const char* t) {
  CapturerSignalement(fenetre, message.c_str(), t, kDrapeauAvertissement,
                      (Pont_ModeKOB() & 0x20) == 0 ? 1 : 0);
}
// A failure reported as a warning (the request goes on as the settings ask, but no rights came).
void avertissement_echec(int64_t fenetre, const std::string& message, const char* t) {
  // `erreur` is left alone on purpose of the settings: ADRi_EnErreur stays 0 and invoicing goes
  // on, while commande_adri can still see that no rights came.
  if (etat().echec.empty()) etat().echec = message;
  avertissement(fenetre, message, t);
}
void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

// -- dates -----------------------------------------------------------------------------------------

// A day count for differences of AAAAMMJJ dates (days from a fixed origin).
int64_t jours(uint32_t d) {
  // The year is counted from March, so that the leap day falls at its end and the month lengths
  // follow one formula: March is month 0, February month 11 of the year before.
  const int64_t a = d / 10000, m = (d / 100) % 100, j = d % 100;
  const int64_t y = a - (m <= 2 ? 1 : 0);
  // Eras of 400 years have a fixed 146097 days; the shift by 399 makes the division round down for
  // negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // 20240229 counts as day 365 of the year begun in March 2023 and 20240301 as day 0 of the next;
  // the totals are 739250 and 739251, one day apart.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + j - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}
std::string texte_date(uint32_t d, bool jjmmaaaa) {
  char t[16];
  // 20240305 gives "05/03/2024" in the long form, used for the profile, and "05/03/24" in the
  // short one, used in the parameter of the define-patient command.
  if (jjmmaaaa)
    std::snprintf(t, sizeof t, "%02u/%02u/%04u", d % 100, (d / 100) % 100, d / 10000);
  else
    std::snprintf(t, sizeof t, "%02u/%02u/%02u", d % 100, (d / 100) % 100, (d / 10000) % 100);
  return t;
}

// -- files -----------------------------------------------------------------------------------------

// Removes the file and whatever the profile engine holds of it.
void supprimer(const std::string& chemin) { Ini_Supprimer(chemin.c_str()); }
// A flux rewritten by the profile engine stays readable by the practice's account only.
void flux_prive(const std::string& chemin) {
  // The profile engine's pending changes are written first, so that the restricted mode is put on
  // the file as it will remain.
  Ini_ViderSiModifie(chemin.c_str());
  ::chmod(chemin.c_str(), kModeFlux);
}

// A file that can't be opened reads as empty, and a read error ends the text like the end of the
// file, keeping what came before.
std::string lire_fichier(const std::string& chemin, std::size_t maximum) {
  std::string t;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return t;
  char b[8192];
  ssize_t n;
  while (t.size() < maximum && (n = ::read(fd, b, sizeof b)) > 0) t.append(b, static_cast<std::size_t>(n));
  ::close(fd);
  // Blocks are added whole, so the last may go past the limit: with a maximum of 65535, eight full
  // blocks of 8192 give 65536 and one byte is cut.
  if (t.size() > maximum) t.resize(maximum);
  return t;
}

std::string chemin_simulation(const std::string& nom) {
  // The same folder takes the answers kept for replay, named "ADRi_<MessageID>.sim": written after
  // a successful request, read back by a later one.
  char t[1024];
  Chemin_Repertoire("Simulateur", nom.c_str(), t, sizeof t);
  return t;
}

// -- the card's blocks -----------------------------------------------------------------------------

struct Bloc {
  // Offsets into ZoneDroitsPatient, the end excluded; debut >= fin means that the beneficiary has
  // no block.
  uint64_t debut = 0, fin = 0;
};
Bloc bloc(int32_t rang) {
  const uint8_t* z = ZoneDroitsPatient.donnees;
  const uint64_t u = z != nullptr ? ZoneDroitsPatient.utilise : 0;
  Bloc b;
  b.debut = KOB_Find_struct(kGroupeBeneficiaire, rang, z, u);
  // A beneficiary's block runs to the next beneficiary's group, or to the end of the used zone for
  // the last one. These offsets hold only until the zone is next changed.
  b.fin = b.debut >= u ? u : KOB_Find_struct(kGroupeBeneficiaire, rang + 1, z, u);
  return b;
}
// The beneficiary's AMO part: its block cut before its first 107, then before its first 112.
std::string empreinte_amo(int32_t rang) {
  const Bloc b = bloc(rang);
  // Sixteen zero bytes take the place of a digest when there is no block, so comparing before and
  // after still works if the patient had no rights at first.
  if (b.debut >= b.fin) return std::string(16, '\0');
  const uint8_t* d = ZoneDroitsPatient.donnees + b.debut;
  uint64_t n = b.fin - b.debut;
  // Each search is made in the part left by the one before, so the digest stops at whichever of
  // the two groups comes first. Changes in the complementary part therefore don't count as a
  // change of AMO rights.
  n = std::min(n, KOB_Find_struct(kGroupeMutuelle, 1, d, n));
  n = std::min(n, KOB_Find_struct(kGroupeIndicateurs, 1, d, n));
  uint8_t md5[16];
  MD5_Calculer(d, n, md5);
  return std::string(reinterpret_cast<const char*>(md5), 16);
}

// An unread card and an absent field both give an empty text, which aligne() then turns into
// zeros.
std::string champ_patient(int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (ZoneCartePatient.donnees == nullptr ||
      KOB_Find_field(g, o, n, ZoneCartePatient.donnees, ZoneCartePatient.utilise, &d, &l) == 0)
    return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}
std::string aligne(std::string t, std::size_t n) {
  // "1" on 2 gives "01" and an empty text on 3 gives "000"; a longer text is left uncut.
  if (t.size() < n) t.insert(0, n - t.size(), '0');
  return t;
}

// The rights zone's AMC groups of a beneficiary (groups 104, 105, 106, 111, 112, 114 and 115
// removed from a copy of its block).
std::vector<uint8_t> groupes_amc(int32_t rang) {
  const Bloc b = bloc(rang);
  // The caller must have found a complementary group in this block first: that is what guarantees
  // a zone and a non-empty range here.
  std::vector<uint8_t> c(ZoneDroitsPatient.donnees + b.debut, ZoneDroitsPatient.donnees + b.fin);
  uint64_t u = c.size();
  for (int32_t g : {104, 105, 106, 111, 112, 114, 115}) {
    // Once the first group of a kind is removed the next becomes the first, so rank 1 is deleted
    // until nothing changes. The call returns the change of size, negative for a removal, hence
    // the addition to `u`.
    for (;;) {
      const int64_t e = KOB_Delete_struct(g, 1, c.data(), u);
      if (e == 0) break;
      u = static_cast<uint64_t>(static_cast<int64_t>(u) + e);
    }
  }
  c.resize(u);
  return c;
}

// -- the nested commands ---------------------------------------------------------------------------

// Runs the command at once with the given mode and parameter, the caller's command state kept.
// True when the command kept no error and `reussie`, asked after it, holds. The nested command
// runs outside the command mode: its errors are shown, not kept, so its failure is also told by
// what it leaves (`reussie`), and the text it reported is the one Erreurs.par holds as the last
// error.
bool commande_imbriquee(int64_t fenetre, int32_t code, uint64_t mode, const std::string& parametre,
                        bool (*reussie)() = nullptr) {
  // The nested command takes its mode and parameter from globals that the outer command still
  // needs, so they are saved here and put back below whatever the outcome. The parameter is copied
  // into a string because its buffer is about to be overwritten.
  const uint64_t mode_avant = Mode_KOB;
  const std::string parametre_avant = szParam_KOB;
  const uint32_t interaction_avant = Interact_en_cours;
  Mode_KOB = mode;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre.c_str());
  // Cleared first, so that an error found after the call can only come from the nested command.
  ErreurRetenue.presente = 0;
  services().executer(fenetre, code);
  const bool retenue = ErreurRetenue.presente != 0;
  // `reussie` is asked before the globals are put back, and only when no error was kept.
  const bool echec = retenue || (reussie != nullptr && !reussie());
  Mode_KOB = mode_avant;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre_avant.c_str());
  Interact_en_cours = interaction_avant;
  if (echec && etat().echec.empty()) {
    // A kept error carries its own text; otherwise the last one recorded in Erreurs.par is read.
    // An earlier text in `echec` isn't replaced.
    etat().echec = retenue ? std::string(ErreurRetenue.message)
                           : cle("Erreur", "Message", "", 1024, interface("Erreurs.par").c_str());
    // Guarantees a non-empty text, since an empty `echec` would read as success.
    if (etat().echec.empty()) etat().echec = "Erreur définition d'un patient"_w1252.c_str();
  }
  return !echec;
}
bool patient_defini() { return ZoneCartePatient.utilise != 0 && ZoneDroitsPatient.utilise != 0; }

// -- oppositions -----------------------------------------------------------------------------------

void ajouter_opposition(const std::string& serie) {
  char dossier[1024];
  Chemin_RepertoireTravail("OB", dossier, sizeof dossier);
  // Turns the table functions to the OB work folder; the null at the end puts their usual place
  // back, so an early return must not be added between the two.
  Table_DefinirFichier(dossier);
  const char* table = "Oppositions.par";
  Table_CreerFichier(table, "1.0", "Liste des OB en opposition");
  char ligne[256];
  // A serial number already in the table isn't added twice, and a card without one isn't added at
  // all.
  if (!serie.empty() && Table_Lire(serie.c_str(), serie.size(), 0, table, ligne, sizeof ligne) == 0) {
    // The change is made only under the file lock; if it can't be taken, the table is left as it
    // is.
    if (Verrou_PoserFichier(dossier, table, profil()) != 0) {
      // The new line must go before the "#FIN" line, so nothing is inserted in a table where that
      // line isn't found.
      if (Table_Lire("#FIN", 4, 0, table, ligne, sizeof ligne) != 0) {
        // The empty line goes after the current one: stand on the line before "#FIN".
        Table_PositionnerLigne(Table_LigneCourante() - 1);
        if (Table_InsererLigneVide(table, 2) != 0) {
          Table_PositionnerLigne(Table_LigneCourante() + 1);
          Table_Lire("Néant"_w1252.c_str(), std::strlen("Néant"_w1252.c_str()), 0, table, ligne, sizeof ligne);
          Table_ModifierColonne(0, table, serie.c_str());
          Table_ModifierColonne(1, table, cle(ben(), "Nom", "", 32).c_str());
        }
      }
      Verrou_LeverFichier(dossier, table, profil());
    }
  }
  Table_DefinirFichier(nullptr);
}

// -- one request -----------------------------------------------------------------------------------

class Requete {
 public:
  Requete(int64_t fenetre, bool automatique) : fenetre_(fenetre), automatique_(automatique) {}
  int32_t executer();

 private:
  // Ends a request that reached the exchange: statistics closed, not running, OB.par (and AMC.par)
  // removed.
  int32_t finir(int32_t resultat, bool amc) {
    // Exits before the exchange is marked as running return directly, having nothing to close.
    // `amc` tells whether this request had already written AMC.par.
    stat_.fermer();
    ADRi_MarquerEnCours(0);
    supprimer(ob_);
    if (amc) supprimer(amc_);
    return resultat;
  }
  int32_t refuser_ok(const std::string& message, bool amc) {
    // An empty message means that the nested command has already reported the failure: only the
    // error mark is set, so no second report is shown.
    if (!message.empty()) erreur(fenetre_, message);
    else etat().erreur = 1;
    // An accepted request writes "0" or "1" here for the change of AMO rights; a refusal leaves
    // the field empty but still writes it.
    stat_.champ("");
    return finir(0, amc);
  }

  int64_t fenetre_;
  bool automatique_;
  int32_t rang_ = 1;
  // The reference date as the number AAAAMMJJ; 20240305 is 5 March 2024.
  uint32_t reference_ = 0;
  StatistiqueADRi stat_;
  // Both paths are worked out when the request is built, so the writing, the reading and the
  // removal concern the same files.
  std::string ob_ = interface("OB.par");
  std::string amc_ = interface("AMC.par");
};

int32_t Requete::executer() {
  EtatADRi& e = etat();
  tracer("\n\nADRi :\n");
  // Cleared before the first check, or a caller would read the previous request's failure as this
  // one's.
  e.erreur = 0;
  e.echec.clear();
  const ServicesADRi& s = services();
  // The library is needed unless the setting accepts the other interface, in which case its
  // loading isn't even asked about.
  if (!oui("KORUM-Orbile", "Accept_APIKW") && s.pelv_charge() == 0) {
    erreur(fenetre_, "Erreur au chargement de la librairie PELV - erreur d'installation");
    return 0;
  }
  char identifiant[64] = {};
  IdentifiantPatient(identifiant, sizeof identifiant);
  // Cut to the 20 characters the state keeps; without it a longer identifier would never compare
  // equal to the remembered one.
  identifiant[20] = '\0';
  rang_ = static_cast<int32_t>(GetPrivateProfileInt(ben(), "Rang", 1, profil()));
  reference_ = DateReference();
  const std::string reference_jjmmaaaa = texte_date(reference_, true);
  // With this setting an automatic request may be repeated for the same patient and date. Without
  // it the second is skipped even if the first exchange failed, because the patient and DateRef
  // are recorded before the exchange.
  const bool multiples = oui("ADRi", "Interrogations_multiples");
  // The same patient at the same reference date is asked once.
  if (automatique_ && !multiples && std::strcmp(identifiant, e.patient) == 0 &&
      cle("Standard", "DateRef", "", 16) == reference_jjmmaaaa) {
    // Returns 0 without an error or a failure text: a request skipped here isn't reported.
    tracer("ADRi inhibé et non effectué\n"_w1252.c_str());
    return 0;
  }
  std::memcpy(e.patient, identifiant, sizeof e.patient);
  const bool present = ADR_Present() != 0;
  char aaaammjj[16];
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08u", reference_);
  std::string reprise;
  // An earlier answer is taken again only for an automatic request with no rights acquired yet,
  // and with a patient card only if repeated requests are allowed. The index is keyed by patient
  // and reference date, and what it gives is the MessageID that names the saved file.
  if (!oui("ADRi", "Outrepasse") && !present && automatique_ && (TypeFactureCarte() == 0 || multiples)) {
    char valeur[40] = {};
    if (ADRi_ChercherReponse(nullptr, identifiant, aaaammjj, valeur, sizeof valeur) != 0) {
      reprise = valeur;
      if (!oui("ADRi", "Capture_Signalement", true))
        avertissement(fenetre_,
                      "Requête ADRi déjà effectuée dans la même journée : récupération du résultat de la précédente requête."_w1252.c_str(),
                      "Avertissement");
    }
  }
  // The rights of this patient at this date are already there, so success is returned with nothing
  // sent.
  if (automatique_ && present && cle("Standard", "DateRef", "", 16) == reference_jjmmaaaa) return 1;
  if (!cle(ben(), "Date_référence"_w1252.c_str(), "", 16).empty()) {
    const uint32_t jour = DateTravail();
    // A reference date ahead of the working day is refused as a warning: what was acquired is
    // erased, `echec` is filled, and `erreur` stays 0.
    if (jour < reference_) {
      tracer("ADRi annulé en l'état\n"_w1252.c_str());
      ADR_Effacer();
      avertissement_echec(fenetre_, "ADRi ne sera pas réactualisé pour un date de référence dans le futur"_w1252.c_str(), titre());
      return 0;
    }
    const auto maximum = static_cast<int64_t>(GetPrivateProfileInt("ADRi", "Max_nb_jours", 364, profil()));
    // Real day counts are compared, because AAAAMMJJ numbers can't be subtracted: 20240101 -
    // 20231231 gives 8870 for one day. The limit itself is refused: with 364, a date 363 days old
    // passes and one 364 days old does not.
    if (jours(jour) - jours(reference_) >= maximum) {
      erreur(fenetre_, "ADRi ne peut être interrogé avec une date de référence aussi ancienne"_w1252.c_str());
      return 0;
    }
  }
  const auto cas = static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "Cas_OB", 0, profil()));
  // A non-zero case makes the answer come from a simulation file instead of the exchange.
  DefinirCasSimulation(cas);
  // The nothrow form lets a lack of memory be reported with a message; an exception would end in
  // ADRi_Requete's handler, which shows none.
  e.reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!e.reponse) {
    erreur(fenetre_, "Erreur interne d'allocation");
    return 0;
  }
  // The buffer is read as text further on even when a simulation file can't be loaded, so it
  // starts as an empty string.
  e.reponse[0] = '\0';
  ADRi_EcrireEntete(fenetre_);
  for (const char* k : {"URL", "Host", "Rootcert"}) {
    static const char* defauts[] = {"/lps", "services-ps.ameli.fr", "RootcertC_TLSi.pem"};
    // Gives the place of the key's default in `defauts`, whose order must follow that of the three
    // keys.
    const int i = std::strcmp(k, "URL") == 0 ? 0 : std::strcmp(k, "Host") == 0 ? 1 : 2;
    WritePrivateProfileString("Host", k, cle("ADRi", k, defauts[i], 80).c_str(), profil());
  }
  WritePrivateProfileString("Requete", "Envelope", cle("ADRi", "Envelope", "ADRenv.txt", 80).c_str(), profil());
  WritePrivateProfileString("Requete", "Body", cle("ADRi", "Body", "ADRbody.txt", 80).c_str(), profil());
  // A replayed answer involves no exchange and so needs no assertion; a simulated one still goes
  // through this check.
  if (reprise.empty() && s.assertion_cps() == 0) {
    erreur(fenetre_, "Echec dans le calcul de l'assertion CPS - vérifier la présence et le type de carte CPS"_w1252.c_str());
    return 0;
  }
  // The patient card's assertion.
  WritePrivateProfileString("Standard", "Orbile", nullptr, profil());
  // Becomes "1" only when the card's rights were up to date and the user asked for the online ones
  // all the same; it is recorded in the statistics.
  std::string top_droits = "0";
  // The card's assertion is needed only for a fresh request made with a card, outside the session
  // that replaces it. "Orbile" has just been removed from the profile and is set again only once
  // the assertion succeeds, so a value from an earlier request can't remain.
  if (!(s.session_ecarte() != 0) && reprise.empty() && TypeFactureCarte() != 0) {
    if (!automatique_ && s.carte_orbile_presente() == 0) {
      erreur(fenetre_, "Carte Orbile retirée ou substituée"_w1252.c_str());
      return 0;
    }
    if (s.assertion_orbile() == 0) {
      erreur(fenetre_, "Echec dans le calcul de l'assertion Orbile"_w1252.c_str());
      return 0;
    }
    WritePrivateProfileString("Standard", "Orbile", "O", profil());
    // The question makes sense only if the card already holds valid rights, none were acquired
    // online, and the settings neither capture reports nor ask for the request in each case.
    if (!oui("ADRi", "Capture_Signalement", true) && !oui("ADRi", "Toujours_appeler") && !present &&
        Beneficiaire_DroitsAMOReference(rang_, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) != 0) {
      if (s.question(fenetre_,
                     "La carte orbile est à jour : souhaitez-vous tout de même récupérer les droits en ligne ?"_w1252.c_str(),
                     titre()) != kReponseOui) {
        // A refusal by the user sets the error mark without a text; commande_adri then gives a
        // host its general message.
        e.erreur = 1;
        return 0;
      }
      top_droits = "1";
    }
  }
  // Taken before the nested definition rebuilds the zone; compared at the end to tell whether the
  // answer changed the AMO rights.
  const std::string empreinte = empreinte_amo(rang_);
  // From this mark on, an exit has to clear it and close the statistics, which is what finir is
  // for.
  ADRi_MarquerEnCours(1);
  stat_.ouvrir();
  char application[1024];
  Chemin_Application(application, sizeof application);
  std::string nom_lps = application;
  // The name is what lies between the last "/" and the last ".": "/opt/Cabinet.app/" gives
  // "Cabinet". The final slash must go first, or nothing would follow the last one. A name without
  // a dot is kept whole.
  if (!nom_lps.empty() && nom_lps.back() == '/') nom_lps.pop_back();
  nom_lps = nom_lps.substr(nom_lps.rfind('/') + 1);
  nom_lps = nom_lps.substr(0, nom_lps.rfind('.'));
  FiltrerChampMajuscule(nom_lps.data(), nom_lps.size());
  WritePrivateProfileString("Standard", "Nom_LPS", nom_lps.c_str(), profil());
  WritePrivateProfileString("Standard", "Version_LPS", "1.75", profil());
  // The card's organism, each part zero-filled on the left.
  const std::string regime = aligne(champ_patient(kGroupeAssure, 1, 4), 2);
  const std::string caisse = aligne(champ_patient(kGroupeAssure, 1, 5), 3);
  const std::string centre = aligne(champ_patient(kGroupeAssure, 1, 6), 4);
  // At least nine characters: "01" + "075" + "0012" gives "010750012". The first five, scheme and
  // fund, are later compared with those of the answer.
  const std::string organisme = regime + caisse + centre;
  const std::string patient_par = interface("Patient.par");
  // The older spelling of the key serves as default for the newer one. Version 0 means that
  // Patient.par uses accented section and key names, so later writes to it must go through s_ben,
  // s_medico and k_serie.
  const uint32_t version = GetPrivateProfileInt(
      Ini_SectionParametres(), "VersionPatientpar",
      static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "VersionPatient.par", 0, profil())),
      profil());
  const char* s_ben = version == 0 ? ben() : "Beneficiaire";
  const char* s_medico = version == 0 ? medico() : "Medico_administratif";
  const char* k_serie = version == 0 ? "Numéro_série"_w1252.c_str() : "Numero_serie";
  // "000" is also what an absent fund becomes once padded, so the key is removed rather than
  // written as a fund number.
  if (caisse == "000") WritePrivateProfileString(s_medico, "Caisse_gestionnaire", nullptr, patient_par.c_str());
  if (centre == "9999") WritePrivateProfileString(s_medico, "Centre_gestionnaire", nullptr, patient_par.c_str());
  // Also the mark by which the next automatic request recognises that this date has been asked.
  WritePrivateProfileString("Standard", "DateRef", reference_jjmmaaaa.c_str(), profil());
  tracer(("\nDate de référence ADRi : "_w1252.c_str() + reference_jjmmaaaa + "\n").c_str());
  // Serial number and card type are read now and written back at the end, because the nested
  // definition works on the patient's data in between.
  const std::string serie = cle(medico(), "Numéro_série"_w1252.c_str(), "", 32);
  const std::string type_carte = cle(medico(), "Type_carte", "", 2);
  AfficherChampPanneau(fenetre_, kPanneauStatut,
                       "Interrogation pour l'Acquisition des DRoits du patient en cours...");
  const int64_t debut = Chrono_Millisecondes();
  const std::string horodatage = Date_Compacte();
  // The answer.
  char* reponse = e.reponse.get();
  if (!reprise.empty()) {
    // One byte less than the buffer is read, so the copy below can take the string's final NUL
    // with it.
    const std::string t = lire_fichier(chemin_simulation("ADRi_" + reprise + ".sim"), kTailleReponse - 1);
    std::memcpy(reponse, t.c_str(), t.size() + 1);
    tracer("\n\n");
    Fen_AjouterChaine(fenetre_, reponse);
  } else if (LireCasSimulation() != 0) {
    Chrono_Demarrer();
    Chrono_Attendre(1000);
    uint8_t* z = nullptr;
    uint64_t n = 0;
    // The zone comes from the simulation reader and has to be given back with its own release
    // call. If the file is missing the answer stays empty and is handled below as a refusal.
    if (LireFichierSimulation(LireCasSimulation(), "ADR", 1, &z, &n) == 0 && z != nullptr) {
      n = std::min<uint64_t>(n, kTailleReponse - 1);
      std::memcpy(reponse, z, n);
      reponse[n] = '\0';
      Appel_KOB_LibererZoneMem(z);
    }
  } else {
    const int r = s.echanger(fenetre_, reponse, static_cast<int32_t>(kTailleReponse));
    // Ends the text whatever the exchange wrote, since it was given the full size of the buffer.
    reponse[kTailleReponse - 1] = '\0';
    tracer("\n\n");
    Fen_AjouterChaine(fenetre_, reponse);
    char delta[16];
    // The duration in milliseconds on nine digits: 1234 becomes "000001234".
    std::snprintf(delta, sizeof delta, "%09lld", static_cast<long long>(Chrono_Millisecondes() - debut));
    const std::string adeli = cle("PS", "ADELI", "", 32);
    std::string instance = cle("Standard", "OID", "", 46);
    if (!adeli.empty()) instance += "." + adeli;
    // The statistics are told apart by position alone, so the empty strings hold places and the
    // order must not change.
    for (const std::string& c : {cle("Standard", "MessageID", "", 40), horodatage, std::string(delta),
                                 std::string(), std::string(), std::string(), adeli,
                                 cle("Standard", "Version_LPS", "", 5), instance,
                                 cle("Standard", "Nom_LPS", "", 80), serie, top_droits})
      stat_.champ(c);
    // A technical failure: no answer to interpret, so the request ends here without touching the
    // patient.
    if (r != 0) {
      const bool court = std::strlen(reponse) < 2;
      // The exchange's text without the blank lines around it: a log that opens on a line end
      // would show an empty message.
      std::string_view log = reponse;
      const std::size_t debut = log.find_first_not_of(" \r\n");
      log = debut == std::string_view::npos ? std::string_view() : log.substr(debut);
      // On a text that is already empty the search gives npos, and npos + 1 is 0: the cut stays
      // valid and empty.
      log = log.substr(0, log.find_last_not_of(" \r\n") + 1);
      const std::string texte =
          court || log.empty()
              ? "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str()
              : std::string(log);
      // With capture on, which is the default, the failure is a warning and the invoice commands
      // go on; with it off, it is an error and they are told so.
      if (oui("ADRi", "Capture_Erreurs", true)) avertissement_echec(fenetre_, texte, titre());
      else erreur(fenetre_, texte);
      stat_.champ("Qelcom");
      stat_.champ("Qelcom");
      // One line per request: the exchange's text goes on it with its line ends as blanks.
      std::string compte_rendu = court ? std::string("Erreur connexion") : std::string(log);
      for (char& ch : compte_rendu)
        if (ch == '\r' || ch == '\n') ch = ' ';
      stat_.champ(compte_rendu);
      // AMC.par isn't written until an answer is accepted, so there is none to remove.
      return finir(0, false);
    }
    const auto cas_a_enregistrer = static_cast<int32_t>(
        GetPrivateProfileInt(Ini_SectionParametres(), "Cas_simu_a_enregistrer", 0, profil()));
    if (cas_a_enregistrer != 0)
      EcrireFichierSimulation(cas_a_enregistrer, "ADR", 1, reinterpret_cast<const uint8_t*>(reponse),
                              std::strlen(reponse));
  }
  // The three sources of an answer meet here: from now on it is read as keys of OB.par, without
  // regard to where it came from.
  ADRi_EcrireReponsePar(reponse);
  AfficherChampPanneau(fenetre_, kPanneauStatut,
                       "Interrogation pour l'Acquisition des DRoits du patient terminée"_w1252.c_str());
  const std::string statut = cle("TLSi", "Statut", "", 3, ob_.c_str());
  bool ok = statut == "OK";
  if (ok) {
    stat_.champ(statut);
    stat_.champ("");
  }
  const std::string message_id = cle("Standard", "MessageID", "", 40);
  // Only a new, accepted answer is kept for replay. Its MessageID links the index entry to the
  // saved file, so without one neither is written.
  if (ok && reprise.empty() && !oui("ADRi", "Outrepasse") && !message_id.empty()) {
    ADRi_IndexerReponse(nullptr, identifiant, aaaammjj, message_id.c_str());
    Ini_EcrireFichierPrive(chemin_simulation("ADRi_" + message_id + ".sim").c_str(), reponse);
  }
  // The card's AMC groups before the answer.
  bool avait_amc = false;
  std::vector<uint8_t> amc_carte;
  const uint8_t* zd = ZoneDroitsPatient.donnees;
  const uint64_t ud = zd != nullptr ? ZoneDroitsPatient.utilise : 0;
  if (ok) {
    const Bloc b = bloc(rang_);
    const uint8_t* d = zd != nullptr ? zd + b.debut : nullptr;
    const uint64_t n = b.fin - b.debut;
    // Must be done before the patient is defined again, since that replaces the zone these groups
    // are copied from.
    if (d != nullptr && (KOB_Struct_exists(kGroupeMutuelle, 1, d, n) != 0 || KOB_Struct_exists(kGroupeAMC, 1, d, n) != 0)) {
      avait_amc = Beneficiaire_DroitsAMCReference(rang_, zd, ud) != 0;
      amc_carte = groupes_amc(rang_);
    } else {
      // Without complementary groups, a C2S label or an ACS type still counts as cover already
      // known, which later spares the invoice being built.
      avait_amc = Beneficiaire_LibelleC2S(rang_, zd, ud, 0, nullptr, 0) != 0 ||
                  Beneficiaire_TypeACS(rang_, zd, ud, nullptr, 0) != 0;
    }
  } else {
    const std::string code = cle("TLSi", "Erreur", "", 32, ob_.c_str());
    const std::string detail = cle("TLSi", "Detail", "", 256, ob_.c_str());
    stat_.champ(code);
    stat_.champ(detail);
    // An opposed card is reported as an error whatever the capture setting, and its serial number
    // joins the local list of oppositions.
    if (code == "siram_80") {
      erreur(fenetre_, "Carte Orbile en opposition - utilisation impossible");
      ajouter_opposition(serie);
    } else {
      std::string texte = cle("TLSi", "Raison", "", 1024, ob_.c_str()) + "\nErreur " + code + " - " + detail;
      // Keeps the report within 1023 characters, the service's reason coming first and the detail
      // being what is cut.
      if (texte.size() > 1023) texte.resize(1023);
      if (oui("ADRi", "Capture_Erreurs", true)) avertissement_echec(fenetre_, texte, titre());
      else erreur(fenetre_, texte);
    }
  }
  // The organism of the answer against the card's.
  if (ok && serie != "000000000000") {
    const std::string r = cle(medico(), "Code_régime"_w1252.c_str(), "", 10, ob_.c_str());
    const std::string c = cle(medico(), "Caisse_gestionnaire", "", 8, ob_.c_str());
    // An answer from the card's own scheme and fund is accepted at once; a different one is put to
    // the table. "01" + "751" on the card against "01" + "131" in the answer is such a case. If
    // either code is missing from the answer, nothing is compared.
    if (!r.empty() && !c.empty() && (r + c).substr(0, 5) != organisme.substr(0, 5) &&
        ADRi_AMOAcceptable(r.c_str(), r.size(), c.c_str(), c.size()) == 0)
      return refuser_ok("AMO restituée ne pouvant être prise en compte dans l'état actuel - utilisation impossible d'ADRi dans ce cas"_w1252.c_str(),
                        false);
  }
  bool service_amo = false, nouvelle_amc = false;
  if (ok) {
    // The answer's dates and AMC keys as the define commands read them.
    const std::string naissance = cle(ben(), "Date_de_naissance", "", 16, ob_.c_str());
    if (naissance.size() == 10) {
      char n8[16];
      DateJJMMAAAAVersAAAAMMJJ(naissance.c_str(), n8);
      // A result up to 991231 has lost its century: "14/07/0058" converts to 580714, and adding
      // 19000000 gives 19580714, written back as "14/07/1958".
      const long v = std::strtol(n8, nullptr, 10);
      if (v > 0 && v <= 991231)
        WritePrivateProfileString(ben(), "Date_de_naissance",
                                  texte_date(static_cast<uint32_t>(v + 19000000), true).c_str(), ob_.c_str());
    }
    const std::string type_service = cle("AMC", "Type_service", "", 16, ob_.c_str());
    // The organism is kept only for service types that begin with 7; for the others the define
    // commands must not find it.
    if (type_service.empty() || type_service[0] != '7')
      WritePrivateProfileString("AMC", "Organisme", nullptr, ob_.c_str());
    WritePrivateProfileString("AMC", "Garanties_effectives", nullptr, ob_.c_str());
    char d[16];
    // The reference date is put in only when the key is empty and doesn't read as a date either.
    // Date2 is looked at only when Date1 was missing.
    if (cle("AMC", "Date1", "", 16, ob_.c_str()).empty() &&
        Ini_LireDate("AMC", "Date1", "", d, sizeof d, ob_.c_str()) == 0) {
      WritePrivateProfileString("AMC", "Date1", reference_jjmmaaaa.c_str(), ob_.c_str());
      if (cle("AMC", "Date2", "", 16, ob_.c_str()).empty() &&
          Ini_LireDate("AMC", "Date2", "", d, sizeof d, ob_.c_str()) == 0)
        WritePrivateProfileString("AMC", "Date2", reference_jjmmaaaa.c_str(), ob_.c_str());
    }
    // service_amo_valide opens the file by its path, so the changes made above must have reached
    // it first.
    flux_prive(ob_);
    service_amo = s.service_amo_valide(ob_.c_str()) != 0;
    // Creating the file empty removes what an earlier request may have left, so the merge brings
    // in this answer's AMC section alone.
    Ini_EcrireFichierPrive(amc_.c_str(), "");
    Ini_FusionnerSection(amc_.c_str(), ob_.c_str(), "AMC");
    flux_prive(amc_);
    std::string gestion = cle("AMC", "Gestion", "", 16, amc_.c_str());
    for (char& ch : gestion) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Upper case is made first so that "u" passes as "U"; an absent type is accepted as well.
    if (!gestion.empty() && gestion[0] != 'U')
      return refuser_ok("AMC restituée de type incorrect - utilisation impossible d'ADRi dans ce cas"_w1252.c_str(), true);
    const std::string mutuelle = cle("AMC", "Mutuelle", "", 32, amc_.c_str());
    // An answer that names a mutual insurer calls for the second nested command, which defines the
    // AMC.
    nouvelle_amc = !mutuelle.empty();
    if (mutuelle == kMutuelleAncienne) {
      WritePrivateProfileString("AMC", "Mutuelle", std::string(kMutuelleNouvelle).c_str(), amc_.c_str());
      flux_prive(amc_);
    }
    // The patient rebuilt from the answer.
    // A definition that left no patient failed, whatever it kept: the request fails with it.
    if (!commande_imbriquee(fenetre_, kCommandeDefinirPatient, kModeDefinitionPatient,
                            "M/R" + texte_date(reference_, false), patient_defini))
      return refuser_ok("", true);
    // The patient defined again holds the answer's beneficiary at the rank the definition gave.
    rang_ = static_cast<int32_t>(GetPrivateProfileInt(ben(), "Rang", 1, profil()));
    ZoneCartePatient.carte_reelle = ZoneDroitsPatient.carte_reelle = CartePatientReelle = 1;
    if (ZoneDroitsPatient.utilise == 0) ok = false;
  }
  if (ok) {
    ZoneGroupes& z = ZoneDroitsPatient;
    // The definition has rebuilt the zone without the card's complementary groups; they are put
    // back unless the answer's AMO service is valid at the date.
    if (!amc_carte.empty() && !service_amo) {
      // The used size is compared with the capacity first, so the subtraction can't wrap round;
      // groups that don't fit as a whole are not added.
      if (z.donnees != nullptr && z.utilise <= z.capacite && amc_carte.size() <= z.capacite - z.utilise) {
        std::memcpy(z.donnees + z.utilise, amc_carte.data(), amc_carte.size());
        z.utilise += amc_carte.size();
      }
      EcrireDroitsPatientPar(fenetre_, ZoneCartePatient.donnees, ZoneCartePatient.utilise, z.donnees, z.utilise);
      AfficherChampPanneau(fenetre_, kPanneauEtat, "");
    }
    if (nouvelle_amc) {
      if (!commande_imbriquee(fenetre_, kCommandeDefinirAMC, kModeDefinitionAMC, "H")) {
        e.erreur = 1;
        stat_.champ("");
        stat_.fermer();
        ADRi_MarquerEnCours(0);
        supprimer(amc_);
        return 0;
      }
      // Empties field 2 of group 112, through a null value of length 0. The call returns the
      // change of size, which has to be carried into `utilise` for the zone to stay readable.
      const int64_t d = KOB_Replace_field(kGroupeIndicateurs, 1, 2, z.donnees, z.capacite, z.utilise, nullptr, 0);
      z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + d);
    }
    // "1" when the AMO part differs from the digest taken before the request. rang_ was read again
    // after the definition, so the rank may differ from the first one.
    stat_.ecrire(empreinte_amo(rang_) == empreinte ? "0" : "1");
    // The state of the acquisition in Patient.par.
    WritePrivateProfileString(s_ben, "ADR_AMO",
                              ADR_LireIndicateurAMO(rang_, ZoneCartePatient.donnees, ZoneCartePatient.utilise),
                              patient_par.c_str());
    // The panel shows "A" when the AMO rights are open at the reference date, "F" otherwise.
    AfficherChampPanneau(fenetre_, kPanneauDroitsAMO,
                         Beneficiaire_DroitsAMOReference(rang_, z.donnees, z.utilise) != 0 ? "A" : "F");
    WritePrivateProfileString(s_ben, "ADR_DateRef", aaaammjj, patient_par.c_str());
    WritePrivateProfileString(s_ben, "ADR_DateTime", Date_Compacte(), patient_par.c_str());
    if (nouvelle_amc) {
      WritePrivateProfileString(s_ben, "ADR_AMC", ADR_LireIndicateurAMC(rang_, z.donnees, z.utilise),
                                patient_par.c_str());
      AfficherChampPanneau(fenetre_, kPanneauADR, "ADR");
    }
    AfficherChampPanneau(fenetre_, kPanneauEtat, "");
  }
  // Done for a refused answer too: the patient in memory is then still the one from before the
  // request.
  if (oui(Ini_SectionParametres(), "Enregistre_Patients")) {
    EnregistrerPatientBase(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise, patient_par.c_str());
    if (nouvelle_amc) EnregistrerAMCBase(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise, patient_par.c_str());
  }
  if (oui(Ini_SectionParametres(), "FluxXML")) ConvertirParEnXML(patient_par.c_str());
  // Puts back the card's serial number and type read before the definition, in the profile and,
  // when filled, in Patient.par.
  WritePrivateProfileString(medico(), "Numéro_série"_w1252.c_str(), serie.c_str(), profil());
  WritePrivateProfileString(medico(), "Type_carte", type_carte.c_str(), profil());
  if (!serie.empty()) WritePrivateProfileString(s_medico, k_serie, serie.c_str(), patient_par.c_str());
  if (!type_carte.empty()) WritePrivateProfileString(s_medico, "Type_carte", type_carte.c_str(), patient_par.c_str());
  Ini_ViderSiModifie(patient_par.c_str());
  // An invoice being built does not survive a new complementary structure.
  if (ok && !avait_amc && (nouvelle_amc || service_amo) && ZoneFacture.utilise != 0) {
    // The rights did come, so `echec` stays empty; the error mark is what makes requete_facture
    // tell the invoice command to stop.
    e.erreur = 1;
    LibererCopieZoneCarte();
    TerminerFacture();
    tracer("\nADRi : exception levée suite nouvelle structure AMC\n"_w1252.c_str());
    KOB_Err_Message(fenetre_,
                    "Facturation interrompue : ADRi a retourné des informations nouvelles concernant une AMC"_w1252.c_str(),
                    titre(), kDrapeauErreur);
  }
  // An answer the service refused also ends here with 1: the result alone doesn't prove that
  // rights came, and callers must look at `erreur` and `echec` as well.
  return finir(1, false);
}

// -- the commands ------------------------------------------------------------------------------

void commande_adri(int64_t fenetre, CodeCommande) {
  const char* t = "ADRi";
  if (Garde_CartePS(fenetre, t) == 0) return;
  if (ZoneCartePatient.utilise == 0 || ZoneDroitsPatient.utilise == 0) {
    AfficherChampPanneau(fenetre, kPanneauStatut, "Il faut lire la carte Orbile");
    KOB_Err_Message(fenetre, "Carte Orbile non lue ou patient non défini"_w1252.c_str(), t, kDrapeauErreur);
    return;
  }
  // 0 marks a request made by hand: earlier answers are not replayed, and a patient card is
  // checked for presence.
  const int32_t r = ADRi_Requete(fenetre, 0);
  ADRi_LibererReponse();
  TerminerFacture();
  // A host's request that acquired no rights is answered with the failure, never as a success:
  // an error it reported is already kept; a failure reported as a warning (as the settings ask
  // for the automatic requests) or a refusal without a report is kept here. A request another
  // command runs after its own work (the electronic card's) leaves that command its answer.
  const EtatADRi& e = etat();
  // The conditions keep this to a host's own request, with nothing kept yet, that either returned
  // 0, set the error mark or left a failure text.
  if ((Mode_KOB & kModeCommandeHote) != 0 && SousCommande_EnCours() == kCommandeADRi &&
      ErreurRetenue.presente == 0 &&
      (r == 0 || e.erreur != 0 || !e.echec.empty())) {
    const std::string texte =
        !e.echec.empty() ? e.echec : "Acquisition des droits en ligne non effectuée"_w1252.c_str();
    KOB_Err_Message(fenetre, texte.c_str(), t, kDrapeauErreur);
  }
}

int32_t valider_mode(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases, int32_t nombre,
                     int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  // The two boxes are those ADRi_DialogueMode numbers 0 and 1; with fewer, nothing is saved.
  if (cases == nullptr || nombre < 2) return 0;
  WritePrivateProfileString("ADRi", "Automatique", cases[0] != 0 ? "O" : "N", profil());
  WritePrivateProfileString("ADRi", "Toujours_appeler", cases[1] != 0 ? "O" : "N", profil());
  return 1;
}

// The automatic request after a card read or a patient definition: when the patient is there and
// the targeted mode asks for it.
int32_t requete_apres_lecture(int64_t fenetre, int32_t) {
  // Having nothing to ask isn't a failure, so the card command gets 1, as after a completed
  // request.
  if (ZoneCartePatient.utilise == 0 || ZoneDroitsPatient.utilise == 0 || ADRi_Necessaire() == 0) return 1;
  const int32_t r = ADRi_Requete(fenetre, 1);
  ADRi_LibererReponse();
  return r;
}
// The request of the invoice commands: non-zero when it reported an error.
int32_t requete_facture(int64_t fenetre, int32_t) {
  ADRi_Requete(fenetre, 1);
  ADRi_LibererReponse();
  // The error mark is returned rather than the result: a skipped request or a failure shown as a
  // warning returns 0 and must not stop the invoice.
  return ADRi_EnErreur();
}

}  // namespace

ServicesADRi ADRi_DefinirServices(const ServicesADRi& s) { return famille().installer(s); }

int32_t ADRi_Requete(int64_t fenetre, int32_t automatique) {
  try {
    return Requete(fenetre, automatique != 0).executer();
  } catch (...) {
    // No exception may leave this function. The running mark is cleared here because finir was not
    // reached; `echec` may be empty, and commande_adri then uses its general text.
    etat().erreur = 1;
    ADRi_MarquerEnCours(0);
    return 0;
  }
}

int32_t ADRi_LibererReponse() {
  // May be called with no buffer held; a pointer into the answer is no longer valid afterwards.
  etat().reponse.reset();
  return 1;
}

int32_t ADRi_EnErreur() { return etat().erreur; }

void ADRi_EcrireEntete(int64_t fenetre) {
  const std::string t = "Requête effectuée pour le bénéficiaire : "_w1252.c_str() + cle(ben(), "Nom") + " " +
                        cle(ben(), "Prénom"_w1252.c_str()) + "   régime - caisse : "_w1252.c_str() +
                        cle(medico(), "Code_régime"_w1252.c_str()) + " " + cle(medico(), "Caisse_gestionnaire") + "\n";
  Fen_AjouterChaine(fenetre, t.c_str());
}

int32_t ADRi_EcrireReponsePar(const char* reponse) {
  std::string contenu;
  if (reponse != nullptr) {
    std::string_view r(reponse);
    // Cuts at each CR or LF and skips the empty pieces, so line ends become uniform and blank
    // lines vanish: "a\n\nb" is written as "a\r\nb\r\n".
    for (std::size_t p = 0; p < r.size();) {
      const std::size_t q = r.find_first_of("\r\n", p);
      const std::size_t f = q == std::string_view::npos ? r.size() : q;
      if (f > p) {
        contenu.append(r.substr(p, f - p));
        contenu += "\r\n";
      }
      p = f + 1;
    }
  }
  const std::string ob = interface("OB.par");
  // Written even for a null or empty answer, so the keys of an earlier one can't be read as the
  // present one's.
  return Ini_EcrireFichierPrive(ob.c_str(), contenu) ? 1 : 0;
}

int32_t ADRi_AMOAcceptable(const char* regime, std::size_t lr, const char* caisse, std::size_t lc) {
  // The default throughout is to accept (1): only a matching line of the table can refuse.
  if (regime == nullptr || caisse == nullptr) return 1;
  const std::string r(regime, std::min<std::size_t>(lr, 2));
  const std::string c(caisse, std::min<std::size_t>(lc, 3));
  char colonne[128];
  if (Table_Lire(r.c_str(), r.size(), 1, "TableADR", colonne, sizeof colonne) == 0) return 1;
  // One of these words anywhere in the column makes the line apply to the whole scheme, whatever
  // the fund.
  auto tout = [](const std::string& t) {
    for (const char* m : {"Néant"_w1252.c_str(), "néant"_w1252.c_str(), "Tout", "tout"})
      if (t.find(m) != std::string::npos) return true;
    return false;
  };
  if (!tout(colonne)) {
    bool trouvee = Liste_Contient(colonne, c.c_str(), c.size()) != 0;
    // A scheme may have several lines, each with its own list of funds; they are gone through
    // until one contains the fund, and if none does the organism is accepted.
    while (!trouvee &&
           Table_ChercherSuivante(r.c_str(), r.size(), 1, "TableADR", colonne, sizeof colonne) != 0)
      trouvee = Liste_Contient(colonne, c.c_str(), c.size()) != 0;
    if (!trouvee) return 1;
  }
  char refus[16];
  // Read from the line the search stopped on, so no other table lookup may come between the two; a
  // "1" there refuses the organism.
  if (Table_LireColonne(2, "TableADR", refus, sizeof refus) == 0) return 1;
  return refus[0] == '1' ? 0 : 1;
}

int32_t ADRi_DialogueMode(int64_t fenetre) {
  Dlg_Taille(250, 98);
  Dlg_Cases(2, 600);
  // Automatic requests are on when the key is absent, the systematic mode is off. The box numbers
  // must match the order valider_mode reads.
  Dlg_Case(0, oui("ADRi", "Automatique", true) ? 1 : 0);
  Dlg_CasePosition(0, " Automatique ( mode standard dit \"ciblé\" )"_w1252.c_str(), 20, 8, 152, 15, 1);
  Dlg_Case(1, oui("ADRi", "Toujours_appeler") ? 1 : 0);
  Dlg_CasePosition(1, " Systématique (qq soient les droits en carte)"_w1252.c_str(), 20, 48, 152, 15, 2);
  Dlg_SurValidation(valider_mode);
  return Dlg_Executer("Définir le mode de fonctionnement ADRi en acquisition patient"_w1252.c_str(), fenetre);
}

void ADRi_Installer() {
  // The request's own calls into the card side, the exchange and the dispatcher are built:
  // named as installed. The AMO service validity of a flux stays on its place.
  famille().installer(ServicesADRi{PELV_EstCharge, assertion_cps, ControlerCarteOrbileMedicoAdm,
                                   GenererAssertionOrbile, session_ecarte, echanger, executer,
                                   nullptr, question});
  Commande_DefinirGestionnaire(kCommandeADRi, commande_adri);
  Commande_DefinirGestionnaire(kCommandeModeADRi, [](int64_t fenetre, CodeCommande) { ADRi_DialogueMode(fenetre); });
  // The call hands back a set of services, of which only the ADRi entry is changed before it is
  // installed again; installing a new set directly would lose the other entries.
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.ADRi_Requete = requete_apres_lecture;
  CommandesCartes_DefinirServices(cartes);
  ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  // The invoice commands get another function than the card commands because they read the result
  // the other way round: non-zero means an error.
  facture.ADRi_Requete = requete_facture;
  CommandesFacture_DefinirServices(facture);
}
