/*
 * Builds the invoice record in the shared ZoneFacture from the practitioner card, the patient
 * card, the beneficiary's rights, the main profile and an act file called the flux.
 * Facture_Definir creates one Definition and runs executer, whose steps add numbered groups to the
 * zone and read them back, so their order matters: a group has to be added before its fields are
 * filled, and the flux chosen before it is read. Steps return 0 to go on and non-zero to stop. The
 * dialogs and tariff rules are reached through a table of replaceable services, filled at
 * start-up. The flux path and command mode stay in a static Etat after the Definition is gone, for
 * the accessors at the end.
 */
#include "definition_facture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "admission_ps.h"
#include "amc_determination.h"
#include "appels_kob.h"
#include "bloc_beneficiaire.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cloture_facture.h"
#include "commande.h"
#include "commandes_facture.h"
#include "commandes_lots.h"
#include "complements_facture.h"
#include "compteurs.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dialogues_dates.h"
#include "beneficiaires.h"
#include "dossier_application.h"
#include "forcages.h"
#include "medecin_traitant.h"
#include "reglages_tiers_payant.h"
#include "requete_adri.h"
#include "statistiques_adri.h"
#include "zones_facture.h"
#include "droits_manuels.h"
#include "etat_adr.h"
#include "identifiant_patient.h"
#include "praticiens.h"
#include "prescription.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "flux_xml.h"
#include "jour_de_travail.h"
#include "journal.h"
#include "liste_dossiers.h"
#include "organismes_destinataires.h"
#include "parametres_facture.h"
#include "piece_justificative.h"
#include "prescripteur_facture.h"
#include "profils.h"
#include "ps_origine_executant.h"
#include "services_coquille.h"
#include "services_installables.h"
#include "specialites.h"
#include "traces.h"
#include "verrous.h"
#include "zone_facture.h"
#include "zone_facture_format.h"

using namespace thelvane::cp1252;
using thelvane::runtime::DateDuJourIllisible;
using thelvane::runtime::jour_de_travail;
using bloc_beneficiaire::Bloc;
using bloc_beneficiaire::Champ;
using zone_facture::AjouterGroupe;
using zone_facture::EcrireTexte;
using zone_facture::kEcrit;

namespace {

// Command-mode bits: act data sent by a host program, the whole series without dialogs, the
// formatting step that follows.
constexpr uint64_t kBitSaisie = 0x10;
constexpr uint64_t kBitComplet = 0x20;
constexpr uint64_t kBitFormatage = 0x40;
constexpr int32_t kDrapeauErreur = 0x08;

// The value a step returns to stop the definition. Steps are tested against 0, so a caller may
// stop on any non-zero result; allouer_zone uses this to pass on its own allocation status
// instead.
constexpr int32_t kRefusee = 1;

// Securing modes of [FSE] Type, with their name in the invoice trace.
enum class ModeSecurisation { securise, kwt, osk, tla, dsy, deg };

struct Mode {
  ModeSecurisation mode;
  const char* nom;
};

// Expects an upper-case letter, since the cases are upper-case only. Any other character,
// including the NUL read from an empty setting, falls back to the secured mode "SEC".
Mode lire_mode(char lettre) {
  switch (lettre) {
    case 'M': return {ModeSecurisation::kwt, "KWT"};
    case 'I': return {ModeSecurisation::osk, "OSK"};
    case 'T': return {ModeSecurisation::tla, "TLA"};
    case 'D': return {ModeSecurisation::dsy, "DSY"};
    case 'G': return {ModeSecurisation::deg, "DEG"};
    default: return {ModeSecurisation::securise, "SEC"};
  }
}

// The modes in which executer asks for a supporting document when no online rights result is on
// the card, and in which nature_assurance takes field 2 of the illness group from the patient
// card.
bool mode_piece_justificative(ModeSecurisation m) {
  return m == ModeSecurisation::kwt || m == ModeSecurisation::osk || m == ModeSecurisation::deg;
}

// The fallbacks below stand in the table until a real service is installed. Each reports the
// service as unavailable and returns 0, which executer, prescrire and droits_amo_fermes take as
// failure, so a missing dialog or rule check refuses the invoice instead of letting it pass
// unchecked. The exception is AppliquerRegleCBaseAutonome, whose result executer does not read.
int32_t parametres_repli(int64_t, int32_t*, int32_t*, char*, int32_t*, int32_t*, const char*) {
  Service_NonDisponible("DefinitionFacture.Facture_DefinirParametres");
  return 0;
}
int32_t piece_repli(int64_t, const char*) {
  Service_NonDisponible("DefinitionFacture.Facture_SaisirPieceJustificative");
  return 0;
}
int32_t prescripteur_repli(int64_t, const char*) {
  Service_NonDisponible("DefinitionFacture.Facture_AjouterPrescripteur");
  return 0;
}
int32_t regles_repli(int64_t, const uint8_t*, uint64_t, const char*) {
  Service_NonDisponible("DefinitionFacture.Regles_Generales");
  return 0;
}

int32_t forcage_repli(int64_t, const char*, uint16_t, int32_t, uint64_t) {
  Service_NonDisponible("DefinitionFacture.DemanderForcageRegle");
  return 0;
}

int32_t cbase_repli(const uint8_t*, uint64_t, const char*) {
  Service_NonDisponible("DefinitionFacture.AppliquerRegleCBaseAutonome");
  return 0;
}

using S = ServicesDefinitionFacture;
// Each service is registered with its name and its member pointer, so a new member of
// ServicesDefinitionFacture needs a fallback in the initialiser, in the same position as in the
// struct, and a line of its own here.
thelvane::runtime::ServicesInstallables famille(
    "DefinitionFacture",
    S{parametres_repli, piece_repli, prescripteur_repli, regles_repli, forcage_repli, cbase_repli},
    thelvane::runtime::Service{"Facture_DefinirParametres", &S::Facture_DefinirParametres},
    thelvane::runtime::Service{"Facture_SaisirPieceJustificative",
                               &S::Facture_SaisirPieceJustificative},
    thelvane::runtime::Service{"Facture_AjouterPrescripteur", &S::Facture_AjouterPrescripteur},
    thelvane::runtime::Service{"Regles_Generales", &S::Regles_Generales},
    thelvane::runtime::Service{"DemanderForcageRegle", &S::DemanderForcageRegle},
    thelvane::runtime::Service{"AppliquerRegleCBaseAutonome", &S::AppliquerRegleCBaseAutonome});

const S& services() { return famille.en_place(); }

// What the definition leaves for the next steps of the invoice.
struct Etat {
  char flux[1024] = {};
  uint64_t mode_kob = 0;
};
// Static, so it outlives each Definition. choisir_flux fills flux early, while mode_kob is stored
// only on the last lines of a successful executer; after a refusal the two can therefore come from
// different invoices.
Etat etat;

// Reads one profile value into a 4096-byte buffer; a longer value is cut. The result is a copy, so
// it stays valid when the same file is written afterwards.
std::string lire(const char* section, const char* cle, const char* defaut, const char* fichier) {
  char tampon[4096] = {};
  GetPrivateProfileString(section, cle, defaut, tampon, sizeof tampon, fichier);
  return tampon;
}

// The accented spelling first, the plain one overriding it when present.
std::string lire2(const char* section, const char* accentuee, const char* simple,
                  const char* fichier) {
  // The first lookup's result becomes the default of the second, so a file holding only the
  // accented key still yields its value, and an empty string means that neither spelling gave one.
  const std::string premiere = lire(section, accentuee, "", fichier);
  return lire(section, simple, premiere.c_str(), fichier);
}

// Touches only the letters a to z. Accented Windows-1252 bytes pass unchanged and the result does
// not depend on the locale, so compare it with plain ASCII constants only.
std::string majuscules(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// True for a regular file only; a directory of the same name, or a path that cannot be examined,
// counts as absent.
bool existe(const char* chemin) {
  struct stat st {};
  return ::stat(chemin, &st) == 0 && S_ISREG(st.st_mode);
}

std::string interface(const char* nom) {
  char chemin[1024] = {};
  Chemin_FichierInterface(nom, chemin, sizeof chemin);
  return chemin;
}

// A date of the flux, "JJ/MM/AA", "JJ/MM/AAAA" or AAAAMMJJ, as AAAAMMJJ (two-digit years below
// 50 in the 2000s); empty when it has none of these forms.
std::string aaaammjj(std::string_view jjmmaa) {
  // Tested first because "05/03/24" is also eight characters long; requiring digits throughout
  // separates the two forms.
  if (jjmmaa.size() == 8 && jjmmaa.find_first_not_of("0123456789") == std::string_view::npos)
    return std::string(jjmmaa);
  // Example: "05/03/24" gives "20" + "24" + "03" + "05" = 20240305, and "05/03/75" gives 19750305.
  // Only the position of the slashes is checked, not the range of day and month; nature_assurance
  // runs a separate calendar check for the event dates of natures 30 and 41.
  if (jjmmaa.size() == 8 && jjmmaa[2] == '/' && jjmmaa[5] == '/') {
    const std::string aa(jjmmaa.substr(6, 2));
    const int annee = std::atoi(aa.c_str());
    return std::string(annee < 50 ? "20" : "19") + aa + std::string(jjmmaa.substr(3, 2)) +
           std::string(jjmmaa.substr(0, 2));
  }
  if (jjmmaa.size() == 10 && jjmmaa[2] == '/' && jjmmaa[5] == '/')
    return std::string(jjmmaa.substr(6, 4)) + std::string(jjmmaa.substr(3, 2)) +
           std::string(jjmmaa.substr(0, 2));
  // The empty result is the error signal callers test: dater and nature_assurance refuse on it,
  // while prescrire falls back to the invoice date.
  return {};
}

// One definition: the arguments, the choices made so far and the trace line being written.
class Definition {
 public:
  // Keeps references to the three card blocks and the bare profile pointer, without copying, so
  // the caller's objects must live as long as this one. The blocks are not read-only in practice:
  // filtre and forcer_droits change them in place.
  Definition(int64_t fenetre, const char* profil, const ZoneGroupes& ps, const ZoneGroupes& patient,
             const ZoneGroupes& droits)
      : fenetre_(fenetre), profil_(profil), ps_(ps), patient_(patient), droits_(droits) {}

  int32_t executer(int32_t cas);

 private:
  // Shows the message and gives back kRefusee, so that a step can refuse in a single return
  // statement. The converted strings passed in are temporaries that live until the end of the
  // calling expression, which covers this call but would not cover a stored pointer.
  int32_t refuser(const char* message, const char* titre = nullptr) {
    KOB_Err_Message(fenetre_, message,
                    titre != nullptr ? titre : "Définition des actes interrompue"_w1252.c_str(),
                    kDrapeauErreur);
    return kRefusee;
  }
  // Tells whether one particular dialog is to be skipped: in a complete series all of them,
  // otherwise those whose position in szParam_KOB holds 'H'. Position 1 stands for the
  // prescription, 2 for the long-illness question and 3 for the special-régime doctor. The length
  // is tested first so that a short parameter is not read past its end.
  bool silencieux(std::size_t position) const {
    return (Mode_KOB & kBitComplet) != 0 ||
           (std::strlen(szParam_KOB) > position && szParam_KOB[position] == 'H');
  }
  void texte(const std::string& t) { Fen_AjouterChaine(fenetre_, t.c_str()); }
  // Does nothing until ouvrir_trace has succeeded, so the steps can call it without testing.
  // Values form the trace line in call order: moving a step that calls it moves its column.
  void colonne(const std::string& valeur) {
    if (!trace_) return;
    Trace_Ecrire(valeur.c_str());
    Trace_Ecrire(";");
  }
  // The arguments are group, occurrence and field number, both of the latter counted from 1 in the
  // calls here. The returned Champ points into the block, so use it before that block is changed.
  Champ champ(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) const {
    return bloc_beneficiaire::Zone(z.donnees, z.utilise).occurrence(g, o).champ(n);
  }
  std::string texte_champ(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) const {
    const Champ c = champ(z, g, o, n);
    return c.present ? std::string(c.texte()) : std::string();
  }
  // Filters the card field in place (upper case, letters, digits and blanks) and gives it.
  std::string filtre(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) {
    // An absent field gives an empty string and leaves the block untouched; an absent field and an
    // empty one are therefore the same to callers of this helper.
    const Champ c = champ(z, g, o, n);
    if (!c.present) return {};
    // Champ exposes its bytes as const, so the writable address is rebuilt from the block's own
    // pointer plus the field's offset. The card block of the caller is really altered, and later
    // readers see the filtered text.
    uint8_t* place = z.donnees + (c.donnees - z.donnees);
    FiltrerChampMajuscule(reinterpret_cast<char*>(place), c.longueur);
    return std::string(c.texte());
  }
  // Writes to occurrence 1 and reports false only when the zone has no room left. Any other status
  // of EcrireTexte counts as success, so add the group with ajouter first instead of relying on
  // this result to reveal a missing one.
  bool ecrire(int32_t g, int32_t n, const std::string& valeur) {
    return EcrireTexte(ZoneFacture, g, 1, n, valeur.c_str()) != zone_facture::kPlaceInsuffisante;
  }
  // Stricter than ecrire: anything but kEcrit is a failure, which callers report as a full zone.
  bool ajouter(int32_t g, int32_t champs) {
    return AjouterGroupe(ZoneFacture, g, champs) == kEcrit;
  }
  // Reads a field back from the invoice being built, which is how later steps obtain what earlier
  // ones decided, for example the speciality in kPraticien field 6. It returns a copy, so the
  // value survives later writes that may shift the zone's content; an absent field gives an empty
  // string.
  std::string facture(int32_t g, int32_t n) const {
    const Champ c =
        bloc_beneficiaire::Zone(ZoneFacture.donnees, ZoneFacture.utilise).occurrence(g, 1).champ(n);
    return c.present ? std::string(c.texte()) : std::string();
  }

  void ouvrir_trace();
  int32_t allouer_zone();
  bool ecrire_tete();
  int32_t controler_praticien();
  int32_t numeroter();
  int32_t dater();
  bool remplir_praticien();
  void choisir_flux();
  int32_t recycler();
  int32_t forcer_droits();
  void evenement_carte();
  int32_t prescrire();
  int32_t verifier_identites();
  int32_t question_ald();
  int32_t droits_avant_parametres();
  int32_t droits_amo_fermes();
  bool remplir_beneficiaire();
  bool ecrire_caisse();
  int32_t nature_assurance();
  int32_t destinataire();
  int32_t verifier_dossier();
  void afficher_panneau();
  int32_t capacite_depassee() {
    return refuser("Zone facture pleine : la facture ne peut être définie"_w1252.c_str(),
                   "Définition des actes impossible"_w1252.c_str());
  }

  const int64_t fenetre_;
  const char* const profil_;
  const ZoneGroupes& ps_;
  const ZoneGroupes& patient_;
  const ZoneGroupes& droits_;
  bool trace_ = false;
  // Decides how much personal data the trace line carries: from 3 the registration number and its
  // key, from 4 also the names of practitioner and beneficiary. It stays 0 when no trace is open.
  int32_t niveau_ = 0;
  // The beneficiary's occurrence in the card groups, counted from 1 and read from the main
  // profile.
  int32_t rang_ = 1;
  int32_t situation_ = 1;
  Mode mode_{ModeSecurisation::securise, "SEC"};
  std::string numero_;
  std::string date_;  // AAAAMMJJ0000
  int32_t accident_ = 0;
  int32_t complementaire_ = 0;
  // Rights bits written to kDrapeaux field 2. Set in this class: 0x1 for C2S, 0x10 and 0x20 for
  // the special-régime doctor, 0x40 for a recognised work-accident body, 0x80 and 0x100 for the
  // two AME results, 0x20000 for a migrant and 0x40000 for CFE. The payment dialog receives the
  // address and may change them; a change made after executer has written the field needs a new
  // write, as nature_assurance does.
  int32_t drapeaux_ = 0;
  int32_t serie_ = 0;
  // Index 0 is the obligatory part, index 1 the complementary part; 'O' means that the tiers
  // payant applies. The third character keeps it a terminated string for the dialog that receives
  // it.
  char tiers_payant_[3] = {'N', 'N', '\0'};
};

// The daily trace: "<Trace>_AAAAMMJJ<.ext>" of the application folder, created 0600 before the
// trace layer opens it, with the header in a new file.
void Definition::ouvrir_trace() {
  std::string nom = lire("Terminal", "Trace", "", profil_);
  // No trace name in the profile means no trace at all: trace_ stays false and the invoice goes on
  // without one.
  if (nom.empty()) return;
  const std::string jour = "_" + jour_de_travail(DateDuJourIllisible::aujourdhui);
  // The day goes in before the last dot, or at the end when there is none: "Trace.csv" becomes
  // "Trace_20240305.csv" and "Trace" becomes "Trace_20240305".
  const std::size_t point = nom.rfind('.');
  nom.insert(point == std::string::npos ? nom.size() : point, jour);
  char dossier[1024] = {};
  Chemin_Application(dossier, sizeof dossier);
  std::string chemin = dossier;
  if (!chemin.empty() && chemin.back() != '/') chemin += '/';
  chemin += nom;
  bool nouveau = false;
  // There is no O_TRUNC, so the lines of the day's earlier invoices are kept. The descriptor
  // serves only to create the file with its restricted mode and to learn its size; writing goes
  // through the trace layer.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    // An existing but empty file counts as new too, so it still receives the header line.
    nouveau = ::fstat(fd, &st) == 0 && st.st_size == 0;
    ::close(fd);
  }
  // Failing to open the trace does not stop the invoice; it only leaves trace_ false, which turns
  // every later colonne into a no-op.
  if (Trace_OuvrirDans(dossier, nom.c_str()) < 0) return;
  trace_ = true;
  niveau_ = static_cast<int32_t>(GetPrivateProfileInt("Terminal", "Niv_trace", 0, profil_));
  Trace_DefinirActive(niveau_);
  if (nouveau)
    Trace_Ecrire(
        "NumeroFacture;DateFacture;NumeroFacturation;IdNationalPS;Version;Instance;Nom;"
        "Securisation\r\n");
}

// Sets up ZoneFacture for a new invoice and returns the allocation status unchanged, 0 meaning
// success. On failure the zone is left with a null pointer and a capacity of 0, so that no size
// remains which a later writer could take for usable memory.
int32_t Definition::allouer_zone() {
  void* zone = nullptr;
  const uint16_t statut = Appel_KOB_AllouerZoneMem(&zone, zone_facture::kCapaciteZoneFacture);
  ZoneFacture.capacite = zone_facture::kCapaciteZoneFacture;
  ZoneFacture.utilise = 0;
  ZoneFacture.donnees = statut == 0 ? static_cast<uint8_t*>(zone) : nullptr;
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "\n\nAllouer Mémoire = %X  (taille = %u)"_w1252.c_str(),
                statut, static_cast<unsigned>(zone_facture::kCapaciteZoneFacture));
  texte(ligne);
  if (statut != 0) ZoneFacture.capacite = 0;
  return statut;
}

bool Definition::ecrire_tete() {
  using namespace zone_facture;
  // These four groups are added for every invoice, even when no card is present, because the
  // number, the date and the flags are written into them before or without any card data.
  if (!ajouter(kDrapeaux, kChampsDrapeaux) || !ajouter(kIdentification, kChampsIdentification) ||
      !ajouter(kPraticien, kChampsPraticien) || !ajouter(kBeneficiaire, kChampsBeneficiaire))
    return false;
  // The structure group exists only when field 6 of the practitioner's situation is filled.
  // remplir_praticien tests the same field before writing into the group, so both conditions must
  // change together.
  if (ps_.utilise != 0 && champ(ps_, 2, situation_, 6).rempli())
    return ajouter(kStructure, kChampsStructure);
  return true;
}

// Checks that need only the card and the profile. They run before numeroter, so an invoice refused
// here has neither read the counter nor written its check copy.
int32_t Definition::controler_praticien() {
  if (mode_.mode == ModeSecurisation::dsy && champ(ps_, 2, situation_, 20).premier() == '0')
    return refuser(
        "Type de carte non habilitée à facturer directement - revoir la manipulation du mode "
        "désynchronisé"_w1252.c_str());
  // The mere presence of CS.par in the application folder switches this rule on: from then on only
  // situations recognised as a health centre may bill.
  if (FichierExisteApplication("CS.par") &&
      EstSituationCentreSante(situation_, ps_.donnees, ps_.utilise) == 0)
    return refuser("FSE pour PS en activité libérale non acceptée"_w1252.c_str());
  // The defaults 9 and 99 double as the "not configured" values, so a missing key and a key
  // explicitly holding that value are refused alike.
  if (GetPrivateProfileInt("PS", "Code_convention", 9, profil_) == 9 ||
      GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 99, profil_) == 99)
    return refuser(
        "PS en Centre de Santé ou Fournisseur non paramétré : FSE non acceptée"_w1252.c_str());
  return 0;
}

// The next number of the counter, under the invoice-folder lock that the dispatcher took: the
// check copy first; the counter itself at once with Fast_lock, else when the invoice is written.
int32_t Definition::numeroter() {
  char numero[16] = {};
  // A return of 0 means that the counter could not be read, and without a number there is nothing
  // to define.
  if (Compteur_FSE_Lire(numero, profil_) == 0)
    return refuser("Erreur système sur le compteur de FSE"_w1252.c_str(),
                   "Définition des actes impossible"_w1252.c_str());
  Compteur_FSE_LireBornes(numero, profil_);
  if ((Mode_KOB & kBitSaisie) != 0) {
    // The host may not choose the invoice number: a [Facture] Numero in its act file refuses the
    // invoice. Actes.par is preferred and OBActes.par is looked at only when the first does not
    // exist, the same priority as in choisir_flux.
    std::string hote = interface("Actes.par");
    if (!existe(hote.c_str())) hote = interface("OBActes.par");
    if (existe(hote.c_str()) && !lire("Facture", "Numero", "", hote.c_str()).empty())
      return refuser("Erreur de définition du numéro de FSE"_w1252.c_str(),
                     "Définition des actes impossible"_w1252.c_str());
  }
  Compteur_FSE_EcrireControle(numero);
  numero_ = numero;
  // A full zone returns here before Compteur_FSE_Ecrire is reached, so this refusal does not
  // advance the counter itself.
  if (!ecrire(zone_facture::kIdentification, 1, numero_)) return capacite_depassee();
  IdFactureCourante_Definir(numero);
  // In a complete series whose parameter starts with 'S' the lock is kept even with Fast_lock. The
  // bit test also protects the reading of szParam_KOB: outside such a series the parameter is not
  // looked at.
  const bool garde = (Mode_KOB & kBitComplet) != 0 && szParam_KOB[0] == 'S';
  if (majuscules(lire("Paramètres"_w1252.c_str(), "Fast_lock", "N", profil_)) == "O" && !garde) {
    // The counter has to be written before the lock is lifted; in the reverse order another
    // workstation could take the lock in between and read the same number.
    Compteur_FSE_Ecrire(numero, profil_);
    char dossier[1024] = {};
    Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
    Verrou_Lever(dossier, profil_);
  }
  colonne(numero_);
  return 0;
}

int32_t Definition::dater() {
  // The operation nature comes from the profile, "1" when the key is missing, and is written as it
  // stands.
  if (!ecrire(zone_facture::kIdentification, 2,
              lire("FSE", "Nature_opération"_w1252.c_str(), "1", profil_)))
    return capacite_depassee();
  date_ = jour_de_travail(DateDuJourIllisible::aujourdhui) + "0000";
  if (mode_.mode == ModeSecurisation::tla) {
    char date[16] = {};
    // In TLA mode the date is asked for instead of being today's. Both a 0 from the dialog and a
    // text that aaaammjj cannot read refuse the invoice, so date_ is left with a usable form:
    // 05/03/24 becomes 202403050000.
    if (Facture_ControlerDate(fenetre_, date) == 0 || aaaammjj(date).empty())
      return refuser("Erreur sur date de facture en mode TLA"_w1252.c_str());
    date_ = aaaammjj(date) + "0000";
  }
  if (!ecrire(zone_facture::kIdentification, 3, date_)) return capacite_depassee();
  // The trace takes the day only, without the four trailing zeros that date_ carries in the
  // invoice.
  colonne(date_.substr(0, 8));
  return 0;
}

// Group 1110 field 4, 1120 and 1140 from the practitioner card, its values filtered in place.
bool Definition::remplir_praticien() {
  using namespace zone_facture;
  const int32_t s = situation_;
  // Copied byte for byte with its stored length, unlike the fields that follow, which go through
  // filtre first.
  const Champ numero_situation = champ(ps_, 2, s, 1);
  if (numero_situation.present &&
      EcrireChamp(ZoneFacture, kIdentification, 1, 4, numero_situation.donnees,
                  numero_situation.longueur) == kPlaceInsuffisante)
    return false;
  const std::string facturation = filtre(ps_, 2, s, 9);
  const std::string cle = filtre(ps_, 2, s, 10);
  const std::string nom = filtre(ps_, 1, 1, 6);
  const std::string prenom = filtre(ps_, 1, 1, 7);
  const struct {
    int32_t champ;
    std::string valeur;
  } valeurs[] = {
      {1, facturation}, {2, cle}, {3, nom}, {4, prenom}, {5, filtre(ps_, 2, s, 13)},
      {7, filtre(ps_, 2, s, 15)}, {8, filtre(ps_, 2, s, 16)}, {9, filtre(ps_, 2, s, 17)},
      {10, filtre(ps_, 2, s, 18)}, {11, filtre(ps_, 2, s, 19)},
  };
  // The table maps invoice fields to card values already filtered when the array was built. Field
  // 6 is missing from it because the speciality is written separately with a width of 2.
  for (const auto& v : valeurs)
    if (!ecrire(kPraticien, v.champ, v.valeur)) return false;
  const std::string specialite = filtre(ps_, 2, s, 14);
  if (EcrireLargeur(ZoneFacture, kPraticien, 1, 6, specialite.c_str(), 2) == kPlaceInsuffisante)
    return false;
  const std::string exercice = filtre(ps_, 2, s, 2);
  // Card value "1" gives S, "7" gives B, and anything else, an absent field included, gives L.
  if (!ecrire(kPraticien, 12, exercice == "1" ? "S" : exercice == "7" ? "B" : "L")) return false;
  const std::string type_id = filtre(ps_, 1, 1, 2);
  // Only identifier types 8 and 6 fill fields 13 and 14, the first cut to ten characters.
  // prescrire copies both fields when the practitioner prescribes for himself, so for other types
  // they are read back empty there.
  if (type_id == "8" || type_id == "6") {
    if (!ecrire(kPraticien, 13, filtre(ps_, 1, 1, 3).substr(0, 10)) ||
        !ecrire(kPraticien, 14, filtre(ps_, 1, 1, 4)))
      return false;
  }
  const int32_t centre = EstSituationCentreSante(s, ps_.donnees, ps_.utilise);
  const std::optional<uint64_t> code = bloc_beneficiaire::LireNombre(champ(ps_, 2, s, 14));
  // LireNombre gives no value when the speciality is not a number; fields 15 to 17 are then simply
  // left unfilled and the invoice goes on.
  if (code) {
    const int32_t c = static_cast<int32_t>(*code);
    if (!ecrire(kPraticien, 15, ClasseSpecialite(c, centre)) ||
        !ecrire(kPraticien, 16, centre != 0 ? "O" : "N") ||
        !ecrire(kPraticien, 17, ClasseSpecialiteDetaillee(c, centre)))
      return false;
  }
  // The structure: its identifier type, identifier and name (else the practitioner's name).
  if (champ(ps_, 2, s, 6).rempli()) {
    // The structure's name falls back to the practitioner's, and to a single blank when that is
    // empty too, so the text passed for field 3 is never empty.
    std::string raison = filtre(ps_, 2, s, 8);
    if (raison.empty()) raison = nom.empty() ? " " : nom;
    if (!ecrire(kStructure, 1, filtre(ps_, 2, s, 5)) || !ecrire(kStructure, 2, filtre(ps_, 2, s, 6)) ||
        !ecrire(kStructure, 3, raison))
      return false;
  }
  // One column: the billing number followed by its key, so that the line keeps the header's
  // columns; a card without the key field still ends the column.
  colonne(facturation + cle);
  if (niveau_ >= 4) colonne(nom + " " + prenom);
  return true;
}

void Definition::choisir_flux() {
  const bool xml = majuscules(lire("Paramètres"_w1252.c_str(), "FluxXML", "N", profil_)) == "O";
  if (xml) {
    for (const char* nom : {"Actes.xml", "OBActes.xml"}) {
      // A non-zero result from the conversion removes the XML source, so the same acts are not
      // converted again at the next invoice. On 0 the XML file stays in place.
      const std::string chemin = interface(nom);
      if (existe(chemin.c_str()) && ConvertirXMLEnPar(chemin.c_str()) != 0)
        std::remove(chemin.c_str());
    }
  }
  const std::string actes = interface("Actes.par");
  const std::string obactes = interface("OBActes.par");
  std::string flux;
  if ((Mode_KOB & kBitSaisie) != 0) {
    // Actes.par wins over OBActes.par when both exist. With neither, the host-data and formatting
    // bits are cleared in the global Mode_KOB, so the later steps that test kBitSaisie behave as
    // for an invoice without host data.
    if (existe(actes.c_str()))
      flux = actes;
    else if (existe(obactes.c_str()))
      flux = obactes;
    else
      Mode_KOB &= ~(kBitSaisie | kBitFormatage);
  } else {
    // Without host data a leftover Actes.par is deleted; otherwise recycler, which looks for that
    // file itself, could take a recycled number from an earlier command.
    std::remove(actes.c_str());
  }
  // Without a host file the main profile plays the part of the flux. Steps that write to the flux
  // then write to the profile itself, which is why question_ald compares the two names before
  // writing its answer twice.
  if (flux.empty()) flux = profil_;
  std::snprintf(etat.flux, sizeof etat.flux, "%s", flux.c_str());
  if (flux != profil_) Journal_EcrireFichier(fenetre_, etat.flux);
}

// Group 1130 fields 1 to 8 from the card's compact record and the rights at the reference date.
bool Definition::remplir_beneficiaire() {
  using namespace zone_facture;
  // When the card holds a second occurrence of group 4, each beneficiary has his own and rang_
  // selects it; otherwise the first is shared by all. Example: rank 3 with a single occurrence
  // reads occurrence 1. ecrire_caisse applies the same rule, and the two must agree or the number
  // and the fund would come from different insured persons.
  const int32_t o4 = bloc_beneficiaire::Zone(patient_.donnees, patient_.utilise).occurrence(4, 2)
                         ? rang_
                         : 1;
  const std::string immatriculation = filtre(patient_, 4, o4, 2);
  const std::string cle = filtre(patient_, 4, o4, 3);
  std::string naissance = filtre(patient_, 5, rang_, 5);
  // A birth date of eight digits is brought to the zone's twelve-character form: 19750305 becomes
  // 197503050000. A longer value is taken to carry its time already.
  if (naissance.size() <= 8) naissance += "0000";
  if (!ecrire(kBeneficiaire, 1, filtre(patient_, 4, o4, 1)) ||
      !ecrire(kBeneficiaire, 2, immatriculation) ||
      EcrireLargeur(ZoneFacture, kBeneficiaire, 1, 3, cle.c_str(), 2) == kPlaceInsuffisante ||
      !ecrire(kBeneficiaire, 4, naissance) || !ecrire(kBeneficiaire, 5, filtre(patient_, 5, rang_, 6)) ||
      !ecrire(kBeneficiaire, 6, filtre(patient_, 5, rang_, 7)))
    return false;
  const uint8_t* valeur = nullptr;
  uint64_t longueur = 0;
  std::string couverture;
  // valeur and longueur are used only when the call returns non-zero; with no coverage found,
  // field 7 is written empty. That field is what question_ald compares with the long-illness
  // codes.
  if (Beneficiaire_CodeCouvertureReference(rang_, droits_.donnees, droits_.utilise, &valeur,
                                           &longueur) != 0)
    couverture.assign(reinterpret_cast<const char*>(valeur), longueur);
  // "0000" stands when no service is found and also when the one found is empty, so field 8 gets
  // four characters in both cases.
  std::string service = "0000";
  if (Beneficiaire_CodeServiceReference(rang_, droits_.donnees, droits_.utilise, &valeur,
                                        &longueur) != 0 &&
      longueur != 0)
    service.assign(reinterpret_cast<const char*>(valeur), longueur);
  if (!ecrire(kBeneficiaire, 7, couverture) ||
      EcrireLargeur(ZoneFacture, kBeneficiaire, 1, 8, service.c_str(), 4) == kPlaceInsuffisante)
    return false;
  if (niveau_ >= 3) colonne(immatriculation + " " + cle);
  // The beneficiary's name (field 1) and first name (field 3; field 2 is the birth name).
  if (niveau_ >= 4) colonne(filtre(patient_, 5, rang_, 1) + " " + filtre(patient_, 5, rang_, 3));
  return true;
}

// Group 1310: régime, fund and centre of the insured (card group 4 fields 4 to 6).
bool Definition::ecrire_caisse() {
  using namespace zone_facture;
  const int32_t o4 = bloc_beneficiaire::Zone(patient_.donnees, patient_.utilise).occurrence(4, 2)
                         ? rang_
                         : 1;
  if (!ajouter(kCaisse, kChampsCaisse)) return false;
  const struct {
    int32_t n;
    int32_t largeur;
  } champs[] = {{4, 2}, {5, 3}, {6, 4}};
  // Card fields 4, 5 and 6 go to kCaisse fields 1, 2 and 3 with widths 2, 3 and 4. Together they
  // make the nine characters that nature_assurance compares with the flux's Organisme: "01", "751"
  // and "0000" read as "017510000".
  for (int32_t i = 0; i < 3; ++i) {
    const std::string v = texte_champ(patient_, 4, o4, champs[i].n);
    if (EcrireLargeur(ZoneFacture, kCaisse, 1, i + 1, v.c_str(), champs[i].largeur) ==
        kPlaceInsuffisante)
      return false;
  }
  return true;
}

// The insurance nature of the flux: its group, and for maternity and work accident the event
// date the flux must give.
int32_t Definition::nature_assurance() {
  using namespace zone_facture;
  const char* flux = etat.flux;
  // A missing nature is treated as "10", the illness branch at the end.
  const std::string nature = majuscules(lire("Assurance", "Nature", "10", flux));
  const std::string date_flux = lire("Assurance", "Date", "", flux);
  auto date_evenement = [&](const char* absente, const char* incorrecte, const char* titre,
                            std::string& sortie) -> int32_t {
    // The two messages separate a date that is missing from one that cannot be used. On success
    // sortie receives twelve characters, AAAAMMJJ followed by 0000; on refusal it is left as it
    // was.
    if (date_flux.empty()) return refuser(absente, titre);
    // The calendar check reads the date as the number AAAAMMJJ.
    char date[16] = {};
    std::snprintf(date, sizeof date, "%s", aaaammjj(date_flux).c_str());
    // The empty text is tested first so that a date without a recognised form never reaches the
    // calendar check, whose non-zero result means refusal here.
    if (date[0] == '\0' || Dlg_ControleDateCalendrier(date, nullptr) != 0)
      return refuser(incorrecte, titre);
    sortie = std::string(date) + "0000";
    return 0;
  };
  if (nature == "30") {
    std::string date;
    if (date_evenement("Date d'événement maternité non spécifiée"_w1252.c_str(),
                       "Date d'événement maternité incorrecte"_w1252.c_str(),
                       "Données Maternité erronées"_w1252.c_str(), date) != 0)
      return kRefusee;
    if (!ajouter(kNatureMaternite, kChampsNatureMaternite) || !ecrire(kNatureMaternite, 1, date))
      return capacite_depassee();
    return 0;
  }
  if (nature == "41") {
    // Cut to the nine characters of a complete body: 2 for the régime, 3 for the fund and 4 for
    // the centre. A shorter value is kept for the comparisons below but does not replace the
    // invoice's fund.
    const std::string organisme = lire("Assurance", "Organisme", "", flux).substr(0, 9);
    std::string date;
    if (date_evenement("Date d'accident du travail non spécifiée"_w1252.c_str(),
                       "Date d'accident du travail incorrecte"_w1252.c_str(),
                       "Données AT erronées"_w1252.c_str(), date) != 0)
      return kRefusee;
    const std::string numero =
        lire2("Assurance", "Numéro"_w1252.c_str(), "Numero", flux).substr(0, 8);
    const std::string cle = lire2("Assurance", "Clé"_w1252.c_str(), "Cle", flux).substr(0, 1);
    if (!ajouter(kNatureAccidentTravail, kChampsNatureAccidentTravail) ||
        !ecrire(kNatureAccidentTravail, 1, date))
      return capacite_depassee();
    // The value expected beside the body on the card: for a body starting with "01", the accident
    // number followed by its key, or nothing if either is missing; for any other body, the
    // accident's day. Example: number 01234567 and key 8 give "012345678", while another body with
    // an accident on 5 March 2024 gives "20240305".
    std::string correspondance =
        organisme.compare(0, 2, "01") == 0 && organisme.size() >= 2
            ? (!numero.empty() && !cle.empty() ? numero + cle : std::string())
            : date.substr(0, 8);
    // Taken before the fund fields are overwritten just below. Read later, it would hold the
    // accident body itself and the comparison would succeed for any nine-character Organisme.
    const std::string caisse_assure = facture(kCaisse, 1) + facture(kCaisse, 2) + facture(kCaisse, 3);
    // A complete body replaces régime, fund and centre, and the insured's original régime is kept
    // in kDrapeaux field 5.
    if (organisme.size() == 9) {
      const std::string regime = facture(kCaisse, 1);
      if (!ecrire(kDrapeaux, 5, regime) || !ecrire(kCaisse, 1, organisme.substr(0, 2)) ||
          !ecrire(kCaisse, 2, organisme.substr(2, 3)) || !ecrire(kCaisse, 3, organisme.substr(5, 4)))
        return capacite_depassee();
      texte("\n\nRégime d'origine avant AT : "_w1252.c_str() + regime);
    }
    bool reconnu = false;
    const Bloc zone = bloc_beneficiaire::Zone(droits_.donnees, droits_.utilise);
    if (zone.contient_groupe(103)) {
      // Leading zeros are dropped before comparing with the card: "012345678" becomes "12345678",
      // and a value made only of several zeros becomes empty. A lone "0" is kept, as the card may
      // hold it literally.
      const std::size_t zeros = correspondance.find_first_not_of('0');
      if (correspondance != "0" && !correspondance.empty())
        correspondance = zeros == std::string::npos ? std::string() : correspondance.substr(zeros);
      // Group 103 holds three slots of three fields: body and value are fields 1 and 3, then 4 and
      // 6, then 7 and 9. The first slot is accepted on the body alone; the other two also need the
      // value to match, or the card's value to be "0" when nothing is expected.
      for (int32_t r = 0; r < 3 && !reconnu; ++r) {
        const Champ org = zone.champ(103, 1 + 3 * r);
        const Champ val = zone.champ(103, 3 + 3 * r);
        if (!org.present) continue;
        reconnu = org.texte() == organisme &&
                  (r == 0 || (val.present && val.texte() == correspondance) ||
                   (correspondance.empty() && val.present && val.texte() == "0"));
      }
    } else {
      reconnu = caisse_assure == organisme;
    }
    // A recognised body sets bit 0x40 and rewrites field 2, since executer had already written the
    // flags. An unrecognised one changes the supporting document's nature to "1", replacing the
    // "4" or the indicator written before.
    if (reconnu) {
      drapeaux_ |= 0x40;
      if (!ecrire(kDrapeaux, 2, std::to_string(drapeaux_))) return capacite_depassee();
    } else if (!ecrire(kPieceJustificative, 1, "1")) {
      return capacite_depassee();
    }
    // The accident's number and key belong to the accident group (1513 fields 2 and 3, where
    // the closing's summary reads them), never to the fund: 1310 keeps the caisse and centre
    // that choose the destination body.
    if (facture(kCaisse, 1) == "01") {
      // Written only when both number and key are given; with just one of them under régime "01"
      // neither field is filled and the invoice goes on. Under another régime the presence of
      // either refuses it.
      if (!numero.empty() && !cle.empty() &&
          (!ecrire(kNatureAccidentTravail, 2, numero) || !ecrire(kNatureAccidentTravail, 3, cle)))
        return capacite_depassee();
    } else if (!numero.empty() || !cle.empty()) {
      return refuser("Saisie de numéro d'AT illicite hors régime général"_w1252.c_str(),
                     "Numéro d'accident du travail"_w1252.c_str());
    }
    return 0;
  }
  if (nature == "22") {
    // This nature sets the fund fields to constants, whatever the card gave, so ecrire_caisse must
    // already have added the group.
    if (!ajouter(kNatureSoinsGratuits, kChampsNatureSoinsGratuits) || !ecrire(kCaisse, 1, "08") ||
        !ecrire(kCaisse, 2, "835") || !ecrire(kCaisse, 3, "0300"))
      return capacite_depassee();
    return 0;
  }
  if (!ajouter(kNatureMaladie, kChampsNatureMaladie)) return capacite_depassee();
  // Any other nature that reaches this point gets the illness group with its fields unfilled.
  if (nature == "10" || nature == "13") {
    if (accident_ == 1) {
      // For an accident, a flux date that is missing or has no recognised form falls back to the
      // current day instead of refusing, unlike the maternity and work-accident dates.
      std::string date = aaaammjj(date_flux);
      if (date.empty()) date = jour_de_travail(DateDuJourIllisible::aujourdhui);
      if (!ecrire(kNatureMaladie, 1, date + "0000")) return capacite_depassee();
    }
    // "N" unless the mode is one of those that ask for a supporting document and field 1 of card
    // group 7 is present; the field's text is then taken as it is.
    std::string alsace = "N";
    if (mode_piece_justificative(mode_.mode)) {
      const Champ c = champ(patient_, 7, rang_, 1);
      if (c.present) alsace = std::string(c.texte());
    }
    if (!ecrire(kNatureMaladie, 2, alsace)) return capacite_depassee();
  }
  return 0;
}

int32_t Definition::destinataire() {
  using namespace zone_facture;
  const std::string regime = facture(kCaisse, 1), caisse = facture(kCaisse, 2),
                    centre = facture(kCaisse, 3);
  if (caisse == "000" && centre == "9999")
    return refuser("Caisse ou/et centre gestionnaire fictifs et donc incorrects à ce stade"_w1252.c_str(),
                   "Données FSE erronées"_w1252.c_str());
  // Each buffer has one byte more than the length of 3 passed to the search, and strnlen stops at
  // 3, so the codes are read correctly with or without a terminator.
  char code[4] = {}, centre_dest[4] = {};
  if (ChercherOrganismeDestinataire(regime.c_str(), static_cast<int32_t>(regime.size()),
                                    caisse.c_str(), static_cast<int32_t>(caisse.size()),
                                    centre.c_str(), static_cast<int32_t>(centre.size()), code, 3,
                                    centre_dest, 3, nullptr, 0) == 0)
    return refuser("Caisse ou/et centre gestionnaire incorrects"_w1252.c_str(),
                   "Données FSE erronées"_w1252.c_str());
  if (!ecrire(kCaisse, 4, std::string(code, strnlen(code, 3))) ||
      !ecrire(kCaisse, 5, std::string(centre_dest, strnlen(centre_dest, 3))))
    return capacite_depassee();
  return 0;
}

// The host program's dossier goes into ListDoss.ind: a dossier that would forge or break its
// records (CR, LF, NUL or ",") refuses the invoice; one already invoiced too.
int32_t Definition::verifier_dossier() {
  // Cut at 127 characters. When the flux gives none, field 1 of rights group 116 is used with a
  // "#" in front, which tells it apart from a bare host value.
  std::string dossier = lire("Prestation", "Dossier", "", etat.flux).substr(0, 127);
  if (dossier.empty()) {
    const Champ c = bloc_beneficiaire::Zone(droits_.donnees, droits_.utilise).champ(116, 1);
    if (c.rempli()) dossier = "#" + std::string(c.texte());
  }
  if (dossier.empty()) return 0;
  // The explicit length 4 is needed: without it the view would end at the embedded NUL, and
  // neither the NUL nor the comma would be searched for.
  if (dossier.find_first_of(std::string_view("\r\n\0,", 4)) != std::string::npos)
    return refuser("Erreur sur le numéro de dossier : caractère interdit"_w1252.c_str(),
                   "Définition des actes impossible"_w1252.c_str());
  // The list is searched unless the command is a recycling and the zone really carries the
  // repeated number. A recycled invoice reuses a known number, so the duplicate tests would refuse
  // it; the command bit alone does not skip them.
  if (!(TypeOCT() & 0x4) ||
      Facture_EstRecyclee(ZoneFacture.donnees, ZoneFacture.utilise) == 0) {
    char repertoire[1024] = {};
    Chemin_RepertoireTravail("FSE", repertoire, sizeof repertoire);
    char trouve[16] = {};
    if (ListeDossiers_ChercherFacture(repertoire, dossier.c_str(),
                                      static_cast<int32_t>(dossier.size()), trouve,
                                      sizeof trouve) != 0)
      return refuser("Erreur sur le numéro de dossier : doublon détecté"_w1252.c_str(),
                     "Définition des actes impossible"_w1252.c_str());
    // A stretch of the list that is no record: the list is damaged.
    if (ListeDossiers_Endommagee(repertoire) != 0)
      return refuser("Erreur d'intégrité du fichier ListDoss.ind détectée"_w1252.c_str(),
                     "Erreur de configuration");
    // The dossier being new does not prove the number is, so the list is searched a second time by
    // invoice number.
    if (ListeDossiers_ContientFacture(repertoire, numero_.c_str()) != 0)
      return refuser("Erreur sur le numéro de facture : doublon détecté"_w1252.c_str(),
                     "Définition des actes impossible"_w1252.c_str());
  }
  // Reached only once the dossier has passed the tests above, so a refused one is not put on the
  // panel.
  AfficherChampPanneau(fenetre_, 72, dossier.c_str());
  texte("\nDossier n° : "_w1252.c_str() + dossier);
  return 0;
}

void Definition::afficher_panneau() {
  using namespace zone_facture;
  AfficherChampPanneau(fenetre_, 73, numero_.c_str());
  static const std::string fs = "\nFS n° : "_w1252.c_str();
  texte(fs + numero_);
  // date_ is AAAAMMJJ0000, so 202403050000 is shown as 05/03/24.
  const std::string jjmmaa = date_.substr(6, 2) + "/" + date_.substr(4, 2) + "/" + date_.substr(2, 2);
  AfficherChampPanneau(fenetre_, 74, jjmmaa.c_str());
  texte(" le " + jjmmaa);
  // Codes written by executer: 1 for no tiers payant, 2 for the obligatory part only, 3 for both,
  // 4 for the complementary part only. Hence 2 or 3 lights the first indicator and 3 or 4 the
  // second.
  const std::string code = facture(kDrapeaux, 4);
  AfficherChampPanneau(fenetre_, 75, code == "2" || code == "3" ? "O" : "N");
  AfficherChampPanneau(fenetre_, 76, code == "3" || code == "4" ? "O" : "N");
  if (code == "2" || code == "3") texte(" (TP partie obligatoire)");
  if (code == "3" || code == "4") texte(" (TP partie complémentaire)"_w1252.c_str());
  const Bloc zone = bloc_beneficiaire::Zone(ZoneFacture.donnees, ZoneFacture.utilise);
  // The prescription as the receipt, the care sheet and the scanned prescription's
  // identification read it: the prescriber's number with its key (a salaried prescriber when no
  // liberal one), and the date of whichever prescriber group the invoice holds.
  std::string prescripteur, date_prescription;
  if (zone.contient_groupe(kPrescripteurLiberal)) {
    prescripteur = facture(kPrescripteurLiberal, 1) + facture(kPrescripteurLiberal, 2);
    date_prescription = facture(kPrescripteurLiberal, 3);
  } else if (zone.contient_groupe(kPrescripteurSalarie)) {
    prescripteur = facture(kPrescripteurSalarie, 1) + facture(kPrescripteurSalarie, 2);
    date_prescription = facture(kPrescripteurSalarie, 4);
  } else if (zone.contient_groupe(kPrescripteurBenevole)) {
    // This group supplies only a date: prescripteur stays empty, so panel field 97 is not written.
    date_prescription = facture(kPrescripteurBenevole, 4);
  }
  if (!prescripteur.empty()) AfficherChampPanneau(fenetre_, 97, prescripteur.c_str());
  // The length is tested because substr throws when its start lies beyond the end of the text. A
  // short or missing date is simply not displayed.
  if (date_prescription.size() >= 8) {
    const std::string jjmmaaaa = date_prescription.substr(6, 2) + "/" +
                                 date_prescription.substr(4, 2) + "/" + date_prescription.substr(0, 4);
    AfficherChampPanneau(fenetre_, 96, jjmmaaaa.c_str());
  }
  // The group present in the zone, not the flux, decides the letter, because executer may by now
  // have erased the [Assurance] keys. The letter stays blank for an illness, even one with an
  // accident, which still shows its date.
  std::string evenement;
  const char* lettre = " ";
  if (zone.contient_groupe(kNatureMaternite)) {
    lettre = "M";
    evenement = facture(kNatureMaternite, 1);
  } else if (zone.contient_groupe(kNatureAccidentTravail)) {
    lettre = "A";
    evenement = facture(kNatureAccidentTravail, 1);
  } else if (zone.contient_groupe(kNatureSoinsGratuits)) {
    lettre = "G";
  } else if (accident_ == 1) {
    evenement = facture(kNatureMaladie, 1);
  }
  AfficherChampPanneau(fenetre_, 77, lettre);
  if (evenement.size() >= 8) {
    const std::string e = evenement.substr(6, 2) + "/" + evenement.substr(4, 2) + "/" +
                          evenement.substr(2, 2);
    AfficherChampPanneau(fenetre_, 78, e.c_str());
  }
  AfficherChampPanneau(fenetre_, 0, "");
}

// A recycled invoice repeats the number that [Recyclage] Facture of the host's flux gives, in
// fields 1 and 5 of group 1110.
int32_t Definition::recycler() {
  // Bit 0x4 of TypeOCT marks a recycling. Without it, without a host file or with a number of 0,
  // the number drawn by numeroter stands.
  if ((TypeOCT() & 0x4) == 0) return 0;
  std::string hote = interface("Actes.par");
  if (!existe(hote.c_str())) hote = interface("OBActes.par");
  if (!existe(hote.c_str())) return 0;
  const uint64_t numero = GetPrivateProfileInt("Recyclage", "Facture", 0, hote.c_str());
  if (numero == 0) return 0;
  char texte[16];
  // Keeps the last nine digits and pads with zeros: 1234 becomes "000001234".
  std::snprintf(texte, sizeof texte, "%09llu", static_cast<unsigned long long>(numero % 1000000000ull));
  // The same text in both fields is the mark that Facture_EstRecyclee looks for, so they have to
  // be written together.
  if (!ecrire(zone_facture::kIdentification, 1, texte) ||
      !ecrire(zone_facture::kIdentification, 5, texte))
    return capacite_depassee();
  numero_ = texte;
  IdFactureCourante_Definir(texte);
  return 0;
}

// The card forcings a host program sends with its acts: long illness, AMO service, end of the
// maternity situation; rights already forced by an online rights request cannot be billed.
int32_t Definition::forcer_droits() {
  if ((Mode_KOB & kBitSaisie) == 0) return 0;
  // The caller's rights block is changed in place and its used size may grow, up to its capacity.
  // The steps after this one, remplir_beneficiaire first, read the coverage and service as forced
  // here, which is why executer calls this before it.
  ZoneGroupes& droits = const_cast<ZoneGroupes&>(droits_);
  const char* flux = etat.flux;
  const std::string ald =
      majuscules(lire2("Assurance", "Forçage_ALD"_w1252.c_str(), "Forcage_ALD", flux));
  // "O" forces the long illness; empty or "N" leaves the card alone. Another value is refused only
  // under Syntaxe_stricte, which is on by default, and is ignored otherwise.
  if (ald == "O") {
    if (Beneficiaire_ForcerALD(rang_, droits.donnees, droits.capacite, &droits.utilise) == 0)
      return capacite_depassee();
  } else if (!ald.empty() && ald != "N" &&
             majuscules(lire("Paramètres"_w1252.c_str(), "Syntaxe_stricte", "O", profil_)) == "O") {
    return refuser("Erreur de saisie Forçage ALD"_w1252.c_str(),
                   "Champ de donnée Actes invalide"_w1252.c_str());
  }
  // Group 113 holds the hand-edit markers. With an online rights result present, their existence
  // means that its rights were altered, and the invoice stops before anything is billed on them.
  if (ADR_Present() != 0 &&
      bloc_beneficiaire::DuBeneficiaire(rang_, droits.donnees, droits.utilise).contient_groupe(113)) {
    AfficherEtatPanneau(fenetre_, 20, 2, 2);
    AfficherChampPanneau(fenetre_, 3, "Donnée patient incorrecte"_w1252.c_str());
    return refuser(
        "Les droits issus de ADRi ont été forcés : ils ne peuvent être utilisés en facturation.\n"
        "Relire la carte Orbile ou redéfinir le patient pour retrouver le support original."_w1252.c_str(),
        "Erreur utilisateur");
  }
  const std::string service =
      lire2("Assurance", "Forçage_serviceAMO"_w1252.c_str(), "Forcage_serviceAMO", flux);
  // atoi turns a missing or non-numeric service into 0, which means no forcing; the period keys
  // are read only for a positive code.
  const int32_t code = std::atoi(service.c_str());
  if (code > 0) {
    const std::string debut =
        lire2("Assurance", "Période_serviceAMO_1"_w1252.c_str(), "Periode_serviceAMO_1", flux);
    const std::string fin =
        lire2("Assurance", "Période_serviceAMO_2"_w1252.c_str(), "Periode_serviceAMO_2", flux);
    if (Beneficiaire_DefinirServiceAMO(rang_, code, debut.c_str(), fin.c_str(), droits.donnees,
                                       droits.capacite, &droits.utilise) == 0)
      return capacite_depassee();
  }
  const std::string fin_maternite = lire("Assurance", "Date_fin_mater", "", flux);
  if (!fin_maternite.empty())
    Beneficiaire_FermerSituationMaternite(rang_, fin_maternite.c_str(), droits.donnees,
                                          droits.capacite, &droits.utilise);
  return 0;
}

// The insurance event of the card (group 6 at the beneficiary's occurrence) becomes the flux's
// [Assurance] when the host gave no nature.
void Definition::evenement_carte() {
  const char* flux = etat.flux;
  // One existing Nature is enough to leave the host's whole [Assurance] section alone, so card and
  // host data are not mixed for the same event.
  if (!lire("Assurance", "Nature", "", flux).empty()) return;
  const Champ nature = champ(patient_, 6, rang_, 1);
  if (nature.present && nature.longueur == 2)
    WritePrivateProfileString("Assurance", "Nature", std::string(nature.texte()).c_str(), flux);
  const std::string accident = texte_champ(patient_, 6, rang_, 2);
  if (!accident.empty()) {
    // Turned into the JJ/MM/AA form that aaaammjj reads back: 20240305 is stored as 05/03/24. A
    // text shorter than eight characters is stored unchanged.
    const std::string d = accident.size() >= 8
                              ? accident.substr(6, 2) + "/" + accident.substr(4, 2) + "/" +
                                    accident.substr(2, 2)
                              : accident;
    WritePrivateProfileString("Assurance", "Date", d.c_str(), flux);
    WritePrivateProfileString("Assurance", "Accident", "O", flux);
  }
  const std::string date = texte_champ(patient_, 6, rang_, 3);
  // Written after the accident date and under the same key, so when the card fills both fields
  // this one remains.
  if (!date.empty()) WritePrivateProfileString("Assurance", "Date", date.c_str(), flux);
  const std::string numero = texte_champ(patient_, 6, rang_, 4);
  if (!numero.empty()) {
    // The last character of the card's number is its key: "123456789" is stored as Numéro
    // "12345678" and Clé "9", the lengths nature_assurance expects.
    WritePrivateProfileString("Assurance", "Numéro"_w1252.c_str(),
                              numero.substr(0, numero.size() - 1).c_str(), flux);
    WritePrivateProfileString("Assurance", "Clé"_w1252.c_str(), numero.substr(numero.size() - 1).c_str(),
                              flux);
  }
}

// The prescription, by the practitioner's speciality (1120.6).
int32_t Definition::prescrire() {
  using namespace zone_facture;
  const char* flux = etat.flux;
  const int32_t specialite = std::atoi(facture(kPraticien, 6).c_str());
  const std::string date_profil = lire("Prescription", "Date", "", profil_);
  // For these three specialities only a dated prescription group is written, with no dialog and no
  // prescriber. The date comes from the flux, else from the profile, else from the invoice.
  if (specialite == 18 || specialite == 19 || specialite == 36) {
    std::string date = aaaammjj(lire("Prescription", "Date", date_profil.c_str(), flux));
    date = date.empty() ? date_.substr(0, 8) : date;
    if (!ajouter(kPrescription, kChampsPrescription) || !ecrire(kPrescription, 1, date + "0000"))
      return capacite_depassee();
    return 0;
  }
  auto dialogue_et_prescripteur = [&](int32_t obligatoire) -> int32_t {
    // Shared by the mandatory and optional cases. Leaving a mandatory dialog without a
    // prescription shows a message, while an optional one stops the invoice without adding one; in
    // both cases the invoice is not defined. The prescriber is recorded only after the dialog has
    // accepted.
    if (DialoguePrescription(fenetre_, obligatoire, obligatoire ? 0 : 1) == 0)
      return obligatoire ? refuser("Prescription non définie") : kRefusee;
    return services().Facture_AjouterPrescripteur(fenetre_, flux) == 0 ? kRefusee : 0;
  };
  // These specialities need a prescription, so the dialog is opened with the mandatory flag
  // whatever the flux contains and even in silent mode.
  if (EstSpecialiteAM(specialite) || EstSpecialiteLB(specialite) || EstSpecialitePH(specialite))
    return dialogue_et_prescripteur(1);
  const bool date_flux = !lire("Prescription", "Date", "", flux).empty();
  const bool dans_flux = date_flux ||
                         !lire("Prescription", "Numéro"_w1252.c_str(), "", flux).empty() ||
                         !lire("Prescription", "Numero", "", flux).empty();
  if (specialite != 21) {
    // The dialog opens when the profile asks for it or when the flux already names a date or a
    // number, so that host data pass through the same entry as typed data.
    if (majuscules(lire("Paramètres"_w1252.c_str(), "Dialogue_prescription", "N", profil_)) == "O" ||
        dans_flux)
      return dialogue_et_prescripteur(0);
    // With neither dialog nor flux data, a date in the profile's [Prescription] means
    // self-prescription; without one the invoice simply has no prescription.
    if (date_profil.empty()) return 0;
    // The practitioner prescribes for himself.
    if (!ajouter(kPrescripteurLiberal, kChampsPrescripteurLiberal) ||
        !ecrire(kPrescripteurLiberal, 1, facture(kPraticien, 1)) ||
        !ecrire(kPrescripteurLiberal, 2, facture(kPraticien, 2)) ||
        !ecrire(kPrescripteurLiberal, 3, aaaammjj(date_profil) + "0000") ||
        !ecrire(kPrescripteurLiberal, 5, facture(kPraticien, 13)) ||
        !ecrire(kPrescripteurLiberal, 6, facture(kPraticien, 14)))
      return capacite_depassee();
    return 0;
  }
  // For speciality 21 a silent command without a flux date goes on with no prescription; in the
  // other cases the optional dialog opens.
  if (date_flux || !silencieux(1)) return dialogue_et_prescripteur(0);
  return 0;
}

// The practitioner and the patient the host program names must be the cards' ones.
int32_t Definition::verifier_identites() {
  const char* flux = etat.flux;
  auto valeur = [&](const char* accentuee, const char* simple, bool prestation) {
    std::string v;
    // A key in [Facture] takes precedence over the same one in [Prestation]. The INSC identifier
    // is looked for in [Facture] only, hence the flag. An empty result means that the host named
    // nobody and the comparison is skipped.
    if (prestation) v = lire2("Prestation", accentuee, simple, flux);
    const std::string f = lire2("Facture", accentuee, simple, flux);
    return f.empty() ? v : f;
  };
  auto refuser_identite = [&](const char* premiere, const std::string& hote,
                              const std::string& interne) {
    std::string message = std::string(premiere) + "\nValeur en flux : " + hote +
                          "\nValeur interne : " + interne;
    // Keeps the message within 255 bytes, since the host's value can be much longer; the text is
    // single-byte, so the cut cannot split a character.
    if (message.size() > 255) message.resize(255);
    return refuser(message.c_str());
  };
  const std::string ps = valeur("Clé_praticien"_w1252.c_str(), "Cle_praticien", true);
  if (!ps.empty()) {
    char interne[256] = {};
    // The length of the host's key chooses what it is compared with: more than nine characters
    // against the text from TextePS, up to nine against the billing number. The match must be
    // exact, case included.
    if (ps.size() > 9)
      TextePS(ps_.donnees, ps_.utilise, interne, sizeof interne);
    else
      NumeroFacturationPS(ps_.donnees, ps_.utilise, interne, sizeof interne);
    if (ps != interne)
      return refuser_identite("Erreur d'identification du praticien opérant de la facture"_w1252.c_str(),
                              ps, interne);
  }
  const std::string patient = valeur("Clé_patient"_w1252.c_str(), "Cle_patient", true);
  if (!patient.empty()) {
    char interne[128] = {};
    TexteBeneficiaire(patient_.donnees, patient_.utilise, rang_, interne, sizeof interne);
    if (patient != interne)
      return refuser_identite("Erreur d'identification du patient objet de la facture"_w1252.c_str(),
                              patient, interne);
  }
  const std::string insc = valeur("Clé_patient_INSC"_w1252.c_str(), "Cle_patient_INSC", false);
  if (!insc.empty()) {
    char interne[21] = {};
    IdentifiantPatient(interne, sizeof interne);
    if (insc != interne)
      return refuser_identite("Erreur d'identification du patient objet de la facture"_w1252.c_str(),
                              insc, interne);
  }
  return 0;
}

// The long-illness question: asked (or checked against the host's ALD values when the command
// runs silently) for a beneficiary whose coverage is in long illness.
int32_t Definition::question_ald() {
  using namespace zone_facture;
  const char* flux = etat.flux;
  const std::string couverture = facture(kBeneficiaire, 7);
  const bool code_ald = couverture == "1" || couverture == "2" || couverture == "3";
  char ald_flux[4096] = {};
  // Gathers the ALD values of the numbered [Prestation] sections into one text, so a single search
  // for 'O' tells whether at least one act is linked to the long illness.
  Ini_LireSectionsNumerotees("Prestation", "ALD", "", ald_flux, sizeof ald_flux, flux);
  const bool hote = (Mode_KOB & kBitSaisie) != 0;
  // Nobody can be asked here, so the only fault refused is a long-illness code without any ALD
  // value from the host; the values themselves are not judged in this branch.
  if (hote && silencieux(2)) {
    if (code_ald && ald_flux[0] == '\0')
      return refuser("Erreur de saisie ALD", "Champ ALD incorrect");
  } else if (code_ald ||
             Couverture_EstALDALaDate(rang_, droits_.donnees, droits_.utilise) != 0) {
    const bool oui =
        BoiteMessage(fenetre_, "Soins conformes au protocole de soins Affection Longue Durée (ALD) ?"_w1252.c_str(),
                     "Patient présentant une ALD conditionnant le remboursement"_w1252.c_str(),
                     thelvane::coquille::kBoiteQuestion | thelvane::coquille::kBoiteOuiNon) ==
        thelvane::coquille::kReponseOui;
    const bool contient_o = std::strchr(ald_flux, 'O') != nullptr;
    // Values sent by the host are not overwritten; the answer must agree with them. "Yes" needs at
    // least one 'O' and "no" must find none, otherwise the invoice is refused.
    if (hote && ald_flux[0] != '\0') {
      if (oui && !contient_o)
        return refuser("Erreur présumée de saisie ALD"_w1252.c_str(),
                       "Champ ALD incohérent avec le choix ALD (aucun acte a priori en rapport avec l'ALD)"_w1252.c_str());
      if (!oui && contient_o)
        return refuser("Erreur de saisie ALD", "Champ ALD incohérent avec le choix ALD"_w1252.c_str());
    } else {
      // Without host values the answer becomes the ALD value, written to the flux and also to the
      // main profile when that is another file.
      WritePrivateProfileString("Prestation", "ALD", oui ? "O" : "N", flux);
      if (std::strcmp(flux, profil_) != 0)
        WritePrivateProfileString("Prestation", "ALD", oui ? "O" : "N", profil_);
    }
  }
  const std::optional<uint64_t> c7 = bloc_beneficiaire::LireNombre(
      bloc_beneficiaire::Zone(ZoneFacture.donnees, ZoneFacture.utilise).champ(kBeneficiaire, 7));
  const std::optional<uint64_t> c8 = bloc_beneficiaire::LireNombre(
      bloc_beneficiaire::Zone(ZoneFacture.donnees, ZoneFacture.utilise).champ(kBeneficiaire, 8));
  // Reports the opposite inconsistency: an ALD marked 'O' although neither the coverage code nor
  // the rights at the date show a long illness. It is only recorded as a warning, and the
  // definition goes on.
  if (c7 && c8 && *c8 != 0 && !code_ald &&
      Couverture_EstALDALaDate(rang_, droits_.donnees, droits_.utilise) == 0 &&
      majuscules(lire("Prestation", "ALD", "N", flux)).find('O') != std::string::npos)
    ErreursKOB_CapturerSignalement(fenetre_,
                                   "Champ ALD incohérent à ce stade avec le code ALD en carte"_w1252.c_str(),
                                   "Avertissement", 4, 1);
  // The automatic online rights request for a long illness the host bills.
  if (code_ald &&
      !bloc_beneficiaire::DuBeneficiaire(rang_, droits_.donnees, droits_.utilise).contient_groupe(113) &&
      majuscules(lire("Prestation", "ALD", "N", flux)).find('O') != std::string::npos &&
      majuscules(lire("ADRi", "Automatique", "N", profil_)) == "O" &&
      majuscules(lire("ADRi", "Toujours_appeler", "N", profil_)) != "O" && ADR_Present() == 0) {
    // The command mode is saved and put back around the request, because the steps that follow,
    // and the value kept at the end of executer, depend on Mode_KOB being that of the invoice.
    const uint64_t mode = Mode_KOB;
    ADRi_Requete(fenetre_, 1);
    ADRi_LibererReponse();
    Mode_KOB = mode;
    // A successful request may have changed the rights this invoice was built on, so it is closed
    // and must be started again. If the request failed, the definition goes on with the card's
    // rights.
    if (ADRi_EnErreur() == 0) {
      KOB_Err_Message(fenetre_,
                      "Appel ADRi automatiquement effectué pour consolider la situaion d'ALD - "
                      "reprendre la facture sur cette base"_w1252.c_str(),
                      "Avertissement", 4);
      LibererCopieZoneCarte();
      TerminerFacture();
      return kRefusee;
    }
  }
  // A prescription by a special-régime doctor.
  if (!(hote && silencieux(3))) {
    const int32_t specialite = std::atoi(facture(kPraticien, 6).c_str());
    if ((EstSpecialiteAM(specialite) || EstSpecialiteLB(specialite) || EstSpecialitePH(specialite)) &&
        facture(kBeneficiaire, 8) == "0401") {
      const bool oui = BoiteMessage(fenetre_, "Prescription établie par un médecin SNCF ?"_w1252.c_str(),
                                    "Situation spéciale"_w1252.c_str(),
                                    thelvane::coquille::kBoiteQuestion | thelvane::coquille::kBoiteOuiNon) ==
                       thelvane::coquille::kReponseOui;
      // The answer travels through the flux: executer turns it into rights bits after the payment
      // dialog and then deletes the key.
      WritePrivateProfileString("PS", "Agrement_Regime_special", oui ? "O" : "N", flux);
    }
  }
  return 0;
}

// The rights flags (1100.2) the payment dialog starts from: C2S, AME, migrant, CFE.
int32_t Definition::droits_avant_parametres() {
  using namespace zone_facture;
  const uint8_t* d = droits_.donnees;
  const uint64_t u = droits_.utilise;
  char libelle[128] = {};
  const bool amc = Beneficiaire_DroitsAMCReference(rang_, d, u) != 0;
  if (amc) {
    // Set or cleared explicitly, so the bit follows the rights in both directions. An AMC
    // indicator of '1' counts as C2S even when no C2S label is found.
    const bool c2s = Beneficiaire_LibelleC2S(rang_, d, u, drapeaux_, libelle, sizeof libelle) != 0 ||
                     Beneficiaire_IndicateurAMC(rang_, d, u) == '1';
    drapeaux_ = c2s ? (drapeaux_ | 0x1) : (drapeaux_ & ~0x1);
  } else if (EstSpecialiteLB(std::atoi(facture(kPraticien, 6).c_str()))) {
    // Without complementary rights at the reference date, an LB speciality is tried again at the
    // prescription date, taken from the liberal, then the salaried, then the third prescriber
    // group. This relies on prescrire having run before.
    std::string date = facture(kPrescripteurLiberal, 3);
    if (date.empty()) date = facture(kPrescripteurSalarie, 4);
    if (date.empty()) date = facture(kPrescripteurBenevole, 4);
    // Only the day is compared: "202403050000" gives 20240305. An empty date gives 0 and the
    // second attempt is skipped.
    const uint32_t jour = static_cast<uint32_t>(std::strtoul(date.substr(0, 8).c_str(), nullptr, 10));
    if (jour != 0 && Beneficiaire_DroitsAMC(rang_, d, u, jour) != 0) {
      const bool c2s = Beneficiaire_LibelleC2S(rang_, d, u, drapeaux_, libelle, sizeof libelle) != 0;
      drapeaux_ = c2s ? (drapeaux_ | 0x1) : (drapeaux_ & ~0x1);
    }
  }
  if (amc) {
    const int32_t ame = Beneficiaire_EstAME(rang_, d, u, libelle, sizeof libelle);
    // Result 2 is refused once DateTPGAtteinte is true and sets 0x100 before that; result 1 sets
    // 0x80 at any date.
    if (ame == 2) {
      if (DateTPGAtteinte() != 0)
        return refuser("Le statut d'AME complémentaire n'existe plus"_w1252.c_str(),
                       "Mutuelle ou complémentaire impossible"_w1252.c_str());
      drapeaux_ |= 0x100;
    } else if (ame == 1) {
      drapeaux_ |= 0x80;
    }
  }
  if (Beneficiaire_EstMigrant(rang_, d, u) != 0) drapeaux_ |= 0x20000;
  if (Beneficiaire_EstCFE(rang_, d, u) != 0) drapeaux_ |= 0x40000;
  // Called last, because it receives the bits gathered above and its result replaces them all.
  drapeaux_ = Facture_DrapeauxDroitsBeneficiaire(drapeaux_, d, u);
  return 0;
}

// AMO rights closed at the reference date: the AMO tiers payant is refused (or forced as a
// tariff rule); without it the practitioner is warned.
int32_t Definition::droits_amo_fermes() {
  if (Beneficiaire_DroitsAMOReference(rang_, droits_.donnees, droits_.utilise) != 0) return 0;
  if (tiers_payant_[0] != 'O') {
    // A warning: the definition goes on in the command's mode.
    KOB_Err_Avertir(fenetre_,
                    "Droits AMO fermés en carte Orbile - mise à jour de cette carte à préconiser au patient"_w1252.c_str(),
                    "Avertissement", 2);
    return 0;
  }
  // An online rights result on the card rules out forcing: the refusal comes before the forcing
  // question can be put.
  if (champ(patient_, 7, rang_, 5).rempli())
    return refuser("Droits AMO fermés dans le résultat d'une interrogation ADRi\nDans ce cas, le choix "
                   "du TP AMO n'est pas possible"_w1252.c_str(),
                   "Erreur de tarification");
  // The question is put only before the date tested by DateTPGAtteinte, or at any time for a
  // migrant or CFE beneficiary. In the remaining case the closed rights do not stop the invoice
  // here.
  if (DateTPGAtteinte() == 0 || (drapeaux_ & (0x20000 | 0x40000)) != 0) {
    const std::string texte =
        "Droits AMO fermés en carte Orbile\nLa mise à jour de cette carte doit être préconisée au "
        "patient\nDans ce cas en principe, le choix du TP AMO n'est pas autorisé"_w1252.c_str();
    // A 0 means that the rule was not forced, and the refusal then carries the same code 0x3001 as
    // the question. When it is forced, the mark 'Y' is noted for the invoice.
    if (services().DemanderForcageRegle(fenetre_, texte.c_str(), 0x3001, 64, Mode_KOB) == 0) {
      KOB_Err_MessageCode(fenetre_, 0x3001, (texte + "\n(cette règle peut être forcée)"_w1252.c_str()).c_str(),
                          "Erreur de tarification", kDrapeauErreur);
      return kRefusee;
    }
    Facture_NoterForcage('Y');
  }
  return 0;
}

// Runs the whole definition in a fixed order and returns 0 only at its last line; the earlier
// returns leave the zone partly filled. When moving a step, check which zone fields and flux keys
// it reads and which step writes them.
int32_t Definition::executer(int32_t cas) {
  using namespace zone_facture;
  DefinirCasSimulation(cas);
  EffacerErreurs();
  Facture_GarderResume(true);
  // The previous result is deleted before anything can fail, so a refused invoice does not leave
  // the older Facture.par for a host program to read as its own.
  std::remove(interface("Facture.par").c_str());
  if (majuscules(lire("Paramètres"_w1252.c_str(), "FluxXML", "N", profil_)) == "O")
    std::remove(interface("Facture.xml").c_str());
  ouvrir_trace();
  rang_ = static_cast<int32_t>(GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil_));
  situation_ = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil_));
  if (const int32_t statut = allouer_zone(); statut != 0) return statut;
  if (!ecrire_tete()) return capacite_depassee();
  // Indexing an empty string at 0 yields NUL, which lire_mode maps to the secured mode, so an
  // empty Type needs no test of its own.
  mode_ = lire_mode(majuscules(lire("FSE", "Type", "S", profil_))[0]);
  // The short-circuit keeps the order: the practitioner is checked before a number is taken, and
  // the date is asked for only once the number is written.
  if (controler_praticien() != 0 || numeroter() != 0 || dater() != 0) return kRefusee;
  if (ps_.utilise != 0 && !remplir_praticien()) return capacite_depassee();
  if (EstSituationRemplacant(situation_, ps_.donnees, ps_.utilise) != 0) {
    const uint64_t utilise = Facture_AjouterPSOrigine(situation_, ps_.donnees, ps_.utilise,
                                                      ZoneFacture.donnees, ZoneFacture.capacite,
                                                      ZoneFacture.utilise);
    // The returned size may exceed the capacity, which signals lack of room. It must be tested
    // before being stored, or ZoneFacture would claim bytes it does not own.
    if (utilise > ZoneFacture.capacite) return capacite_depassee();
    ZoneFacture.utilise = utilise;
  }
  {
    const uint64_t utilise = Facture_AjouterImmatriculation(
        rang_, droits_.donnees, droits_.utilise, ZoneFacture.donnees, ZoneFacture.capacite,
        ZoneFacture.utilise);
    // Unlike the step above, a lack of room here does not refuse the invoice: the used size is
    // kept as it was and the definition goes on without this addition.
    if (utilise <= ZoneFacture.capacite) ZoneFacture.utilise = utilise;
  }
  choisir_flux();
  if (recycler() != 0) return kRefusee;
  if ((Mode_KOB & kBitSaisie) != 0 && std::strcmp(etat.flux, profil_) != 0)
    services().AppliquerRegleCBaseAutonome(ZoneFacture.donnees, ZoneFacture.utilise, etat.flux);
  if (forcer_droits() != 0) return kRefusee;
  if (patient_.utilise != 0 && !remplir_beneficiaire()) return capacite_depassee();
  // Placed after remplir_praticien because the speciality is read back from the zone. In TLA mode
  // the PR specialities are refused, except 21.
  if (mode_.mode == ModeSecurisation::tla) {
    const int32_t specialite = std::atoi(facture(kPraticien, 6).c_str());
    if (EstSpecialitePR(specialite) != 0 && specialite != 21)
      return refuser("Spécialité non admise pour ce mode de FSE"_w1252.c_str());
  }
  // Has to come before nature_assurance, which reads the [Assurance] keys that this step may fill
  // from the card.
  evenement_carte();
  if (!ajouter(kMedecinTraitant, kChampsMedecinTraitant)) return capacite_depassee();
  // A hospital invoice's stay and its prestation régime come from the act flux.
  const bool sejour = Facture_ComplementsSejour(profil_) != 0;
  if (sejour)
    ZoneFacture.utilise = Facture_AjouterHospitalisation(ZoneFacture.donnees, ZoneFacture.capacite,
                                                         ZoneFacture.utilise, etat.flux);
  if (prescrire() != 0) return kRefusee;
  if (!ecrire_caisse()) return capacite_depassee();
  if (verifier_identites() != 0 || question_ald() != 0 || droits_avant_parametres() != 0)
    return kRefusee;
  // The payment dialog: tiers-payant letters from the main profile, the rest from the dialog.
  const std::string amo =
      majuscules(lire("Remboursement", "Tiers_payant_partie_obligatoire", "N", profil_));
  const std::string amc = majuscules(lire2("Remboursement",
                                           "Tiers_payant_partie_complémentaire"_w1252.c_str(),
                                           "Tiers_payant_partie_complementaire", profil_));
  // These letters are only the starting values; the payment dialog receives the array and the
  // other choices by address, and what it leaves there is what the invoice uses.
  tiers_payant_[0] = amo.empty() ? 'N' : amo[0];
  tiers_payant_[1] = amc.empty() ? 'N' : amc[0];
  if (services().Facture_DefinirParametres(fenetre_, &accident_, &complementaire_, tiers_payant_,
                                           &drapeaux_, &serie_, etat.flux) == 0)
    return refuser("Paramètres de FSE non définis"_w1252.c_str());
  // Special régime: the SNCF doctor's answer, kept in rights bits 0x10 and 0x20.
  {
    std::string sncf = lire2("PS", "Agrément_Régime_spécial"_w1252.c_str(), "Agrement_Regime_special",
                             etat.flux);
    const std::string medecin =
        lire2("Remboursement", "Médecin_SNCF"_w1252.c_str(), "Medecin_SNCF", etat.flux);
    // The [Remboursement] answer, when given, replaces the [PS] one. Bits 0x10 and 0x20 are
    // cleared first, then "N" sets 0x20 and "O" sets both; any other text leaves both at 0.
    if (!medecin.empty()) sncf = medecin;
    sncf = majuscules(sncf);
    drapeaux_ &= ~0x30;
    if (sncf == "N") drapeaux_ |= 0x20;
    if (sncf == "O") drapeaux_ |= 0x30;
    // A null value deletes the key, so an answer given for this invoice is not read again for the
    // next one when the flux file is reused.
    WritePrivateProfileString("PS", "Agrément_Régime_spécial"_w1252.c_str(), nullptr, etat.flux);
    WritePrivateProfileString("PS", "Agrement_Regime_special", nullptr, etat.flux);
  }
  if ((drapeaux_ & 0x4) != 0) AfficherChampPanneau(fenetre_, 58, "Victimes_d'attentat");
  if (!ecrire(kDrapeaux, 1, std::to_string(accident_)) ||
      !ecrire(kDrapeaux, 2, std::to_string(drapeaux_)) ||
      !ecrire(kDrapeaux, 3, std::to_string(serie_)))
    return capacite_depassee();
  if (complementaire_ != 0 &&
      (!ajouter(kComplementaireDRE, kChampsComplementaireDRE) ||
       !ajouter(kConventionDRE, kChampsConventionDRE)))
    return capacite_depassee();
  const bool tp_amo = tiers_payant_[0] == 'O', tp_amc = tiers_payant_[1] == 'O';
  // Both parts give 3, the complementary part alone 4, the obligatory part alone 2, neither 1.
  // kTiersPayant field 1 gets the same code, except that 2 becomes 5 when bit 0x2 is set, while
  // kDrapeaux field 4 keeps the 2 that afficher_panneau tests.
  const int32_t code_tp = tp_amo && tp_amc ? 3 : tp_amc ? 4 : tp_amo ? 2 : 1;
  if (!ajouter(kTiersPayant, kChampsTiersPayant) || !ecrire(kDrapeaux, 4, std::to_string(code_tp)) ||
      !ecrire(kTiersPayant, 1, std::to_string(code_tp == 2 && (drapeaux_ & 0x2) ? 5 : code_tp)) ||
      !ajouter(kPieceJustificative, kChampsPieceJustificative) ||
      !ecrire(kPieceJustificative, 1, "4"))
    return capacite_depassee();
  const Champ resultat_adr = champ(patient_, 7, rang_, 5);
  const bool adr = resultat_adr.rempli();
  if (adr) {
    // An online rights result stands as the supporting document: its indicator is the
    // document's nature (an answer naming no document has none, and the document keeps its
    // nature "4"), the request's date AAAAMMJJ dates it; a shorter date is not written.
    const std::string indicateur = ADR_LireIndicateurAMO(rang_, patient_.donnees, patient_.utilise);
    // The pointer may be null, so it is tested before a string is built from it; a missing date
    // then ends as an empty field 2.
    const char* date = ADR_LireDateHeure(rang_, patient_.donnees, patient_.utilise);
    const std::string jour = date != nullptr ? std::string(date).substr(0, 8) : std::string();
    if ((!indicateur.empty() && !ecrire(kPieceJustificative, 1, indicateur)) ||
        !ecrire(kPieceJustificative, 2, jour.size() == 8 ? jour + "0000" : std::string()))
      return capacite_depassee();
  }
  // Asked only in the modes concerned and only without an online rights result, which already
  // serves as the document.
  if (mode_piece_justificative(mode_.mode) && !adr &&
      services().Facture_SaisirPieceJustificative(fenetre_, etat.flux) == 0)
    return refuser("Pièce justificative non définie"_w1252.c_str());
  if (sejour)
    ZoneFacture.utilise = Facture_AjouterRegimePrestation(ZoneFacture.donnees, ZoneFacture.capacite,
                                                          ZoneFacture.utilise, etat.flux);
  // Columns 7 to 11 of the trace line.
  const std::string adeli = lire("PS", "ADELI", "", profil_);
  if (!adeli.empty()) colonne(adeli);
  char version[16] = {};
  VersionApplication(nullptr, version);
  colonne(version);
  const std::string oid = lire("Standard", "OID", "", profil_);
  // Joins the two with a dot when an ADELI number is set: "1.2" and "991" give "1.2.991". Without
  // one the OID stands alone, and the separate ADELI column above is not written either.
  colonne(adeli.empty() ? oid : oid + "." + adeli);
  {
    // The application bundle's file name without its extension ("ThelvaneOSX.app" gives
    // THELVANEOSX), not the folder that holds it.
    char bundle[1024] = {};
    Chemin_Bundle(bundle, sizeof bundle);
    // Trailing slashes go first; otherwise the search for the last slash would find the one at the
    // end and leave an empty name.
    std::string nom = bundle;
    while (!nom.empty() && nom.back() == '/') nom.pop_back();
    const std::size_t barre = nom.rfind('/');
    if (barre != std::string::npos) nom.erase(0, barre + 1);
    const std::size_t point = nom.rfind('.');
    if (point != std::string::npos) nom.erase(point);
    FiltrerChampMajuscule(nom.data(), nom.size());
    colonne(nom);
  }
  colonne(mode_.nom);
  if (adr) {
    const std::string facturation = facture(kPraticien, 1) + facture(kPraticien, 2);
    ADRi_TracerFacture(numero_.c_str(), date_.substr(0, 8).c_str(), facturation.c_str());
  }
  if (!ajouter(kForcage, kChampsForcage)) return capacite_depassee();
  // The hand-edit markers of the card (group 113), in field order, into the forcing record.
  {
    const auto g113 = bloc_beneficiaire::DuBeneficiaire(rang_, droits_.donnees, droits_.utilise)
                          .occurrence(113, 1);
    // The group's fields are read until the first absent one; a field that is present but empty is
    // passed over without ending the loop. A missing group gives no iteration at all.
    for (int32_t n = 1; g113 && g113.champ(n).present; ++n)
      if (g113.champ(n).rempli()) Facture_NoterForcage(g113.champ(n).premier());
  }
  // Placed after the forcing group is added, since a rule forced there is noted for the invoice
  // too.
  if (droits_amo_fermes() != 0) return kRefusee;
  if (complementaire_ != 0) {
    if (!ajouter(kComplementaire, kChampsComplementaire)) return capacite_depassee();
    // The complementary body is determined only when there are rights to search, and with the
    // dialog's final letter and flags.
    if (droits_.utilise != 0 &&
        DeterminerAMC(fenetre_, rang_, tiers_payant_[1], static_cast<uint64_t>(drapeaux_)) == 0)
      return kRefusee;
  }
  if (nature_assurance() != 0) return kRefusee;
  // When the flux holds a [Prestation] Code, the insurance keys are erased once used. This must
  // stay after nature_assurance, which reads them; from here on the event is taken from the zone.
  if (!lire("Prestation", "Code", "", etat.flux).empty())
    for (const char* cle : {"Nature", "Accident", "Date", "Clé"_w1252.c_str(), "Cle",
                            "Numéro"_w1252.c_str(), "Numero", "Organisme"})
      WritePrivateProfileString("Assurance", cle, nullptr, etat.flux);
  if (destinataire() != 0) return kRefusee;
  const Bloc bloc = bloc_beneficiaire::DuBeneficiaire(rang_, droits_.donnees, droits_.utilise);
  // The type is "2" only when a complementary request goes with the invoice: complementary part
  // chosen, rights group 109 present, group 107 absent, no recycling, and kComplementaireDRE field
  // 2 different from nine blanks followed by M. Otherwise it is "F".
  const bool fse_seule = complementaire_ == 0 || bloc.contient_groupe(107) ||
                         facture(kComplementaireDRE, 2) == "         M" ||
                         !bloc.contient_groupe(109) || (TypeOCT() & 0x4) != 0;
  WritePrivateProfileString("Facture", "Type", fse_seule ? "F" : "2", profil_);
  // The general rules judge the complete record, so they run after the fund, destination body and
  // type are settled. A 0 refuses the invoice.
  if (services().Regles_Generales(fenetre_, ZoneFacture.donnees, ZoneFacture.utilise, profil_) == 0)
    return kRefusee;
  for (const int32_t c : {71, 111, 101}) AfficherChampPanneau(fenetre_, c, "");
  texte("\n");
  if (verifier_dossier() != 0) return kRefusee;
  afficher_panneau();
  // Stored last, so Facture_ModeDefinition reports the mode of a definition that succeeded,
  // including the bits choisir_flux may have cleared.
  etat.mode_kob = Mode_KOB;
  return 0;
}

}  // namespace

ServicesDefinitionFacture DefinitionFacture_DefinirServices(const ServicesDefinitionFacture& s) {
  // Swaps the service table and hands back what installer returns, so a caller can keep it and put
  // it back later.
  return famille.installer(s);
}

int32_t Facture_Definir(int64_t fenetre, int32_t cas, const char* profil, const ZoneGroupes& ps,
                        const ZoneGroupes& patient, const ZoneGroupes& droits) {
  // No exception leaves the command: a failure of memory refuses the invoice.
  try {
    // The Definition lives only for this call; what has to remain is in ZoneFacture, the flux file
    // and etat. The result is 0 for a defined invoice, 1 for a refusal, or the allocation status
    // if the zone could not be obtained.
    return Definition(fenetre, profil, ps, patient, droits).executer(cas);
  } catch (...) {
    // No message is shown on this path, because building one could need the memory that just ran
    // out.
    return kRefusee;
  }
}

// Compares fields 1 and 5 of the identification group, which recycler writes with the same text:
// "000001234" in both gives 1. An ordinary invoice has only its number, so the result is 0, as it
// is for a null or empty zone.
int32_t Facture_EstRecyclee(const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr || utilise == 0) return 0;
  const auto g = bloc_beneficiaire::Zone(zone, utilise).occurrence(zone_facture::kIdentification, 1);
  const Champ numero = g.champ(1), reference = g.champ(5);
  return numero.present && reference.present && numero.texte() == reference.texte() ? 1 : 0;
}

const char* Facture_FichierFlux() {
  // Before a definition has chosen a flux the path is empty, and the main profile is given
  // instead, so callers receive a usable file name in both cases.
  return etat.flux[0] != '\0' ? etat.flux : Chemin_ProfilPrincipal();
}

uint64_t Facture_ModeDefinition() { return etat.mode_kob; }

void DefinitionFacture_Installer() {
  // The first call passes an empty table only to obtain the one it returns. The second puts that
  // table back with Facture_Definir added, so services set by others are kept. Without it the
  // empty table would stay in place.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.Facture_Definir = Facture_Definir;
  CommandesFacture_DefinirServices(s);
  // Starts from the table already installed and replaces three entries only. Regles_Generales,
  // DemanderForcageRegle and AppliquerRegleCBaseAutonome keep what they had, so another module may
  // install them before or after this call.
  ServicesDefinitionFacture d = famille.installes();
  d.Facture_DefinirParametres = Facture_DefinirParametres;
  d.Facture_SaisirPieceJustificative = Facture_SaisirPieceJustificative;
  // The prescriber recording reads the same flux file, chosen by the command mode.
  d.Facture_AjouterPrescripteur = [](int64_t fenetre, const char*) {
    return Facture_AjouterPrescripteur(fenetre);
  };
  famille.installer(d);
}
