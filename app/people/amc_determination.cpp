/*
 * Decides how the complementary insurer's part of an invoice is made for one beneficiary, and
 * writes that decision into the rights zone and the invoice zone. DeterminerAMC copies both zones
 * into a Determination and runs its steps in order: numbers, refusals, management case, group
 * 1321, search criteria, directory, tables, convention row, completeness. Each step reads what
 * earlier ones left in the shared members (amc, mutuelle, cas, types, criteres, indicateur and the
 * addressing), so the order cannot be changed freely. The copies replace the live zones once, at
 * the end or at a refusal, and only if every edit fitted. The forcing letters and the panel come
 * after that, because they work on the live zones.
 */
#include "amc_determination.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admission_ps.h"
#include "beneficiaires.h"
#include "chaines.h"
#include "chemins.h"
#include "choix_ligne_table.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "commande.h"
#include "couverture.h"
#include "cp1252.h"
#include "edition_bloc.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "parametres_facture.h"
#include "forcages.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "reglages_praticien.h"
#include "services_installables.h"
#include "services_pont.h"
#include "specialites.h"
#include "tables_tab.h"
#include "traces.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

// While it is 1, a missing or differing ZUV routing code refuses the part. consulter_annuaire sets
// it back to 1 and column 8 of the chosen convention row can set it to 0; being global, it keeps
// its value after the determination.
int32_t ZUV_Actives = 1;

namespace {

namespace zf = zone_facture;

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr int32_t kQuestion = 0x10;
constexpr int32_t kDefautOui = 0x40;
constexpr int32_t kDefautNon = 0x80;
constexpr int32_t kReponseOui = 2;
// Bit of the bridge's mode word that makes montrer() false: questions and warnings are then passed
// on with a display argument of 0.
constexpr uint64_t kModeAutomatique = 0x20;

constexpr uint64_t kC2S = zf::kDroitC2S;
constexpr uint64_t kVictimeAttentat = zf::kDroitVictimeTerrorisme;
constexpr uint64_t kGestionClassiqueACS = zf::kDroitGestionClassiqueACS;

// Groups of the beneficiary's block.
constexpr int32_t kAssure = 101, kBeneficiaire = 104, kMutuelle = 107, kPeriodeMutuelle = 108,
                  kAMC = 109, kFormules = 111, kAttestation = 112, kModifie = 113, kAccord = 114,
                  kCarte = 115;

// Organism numbers with a meaning of their own.
constexpr std::string_view kMutuelleC2S = "55555551";
// Not refused outright: preliminaires first asks whether to go on in single management.
constexpr std::string_view kMutuelleCMUReferencee = "88888888";
constexpr std::string_view kOrganismeCas4 = "75500017";
// These numbers do not identify an insurer for classic management, which refuses them; under
// coordinated third party payment they are accepted and lead to cases 5 to 8.
constexpr std::string_view kNumerosACS[] = {"11111119", "22222228", "33333337"};
// Ten characters, the width of an AMC number, with the letter in the last place. It replaces the
// number in 1321.2 for the coordinated cases.
constexpr char kOrganismeM[] = "         M";

// The mark of an empty column in the three tables, and of an empty routing in the conventions.
std::string neant() { return "Néant"_w1252.c_str(); }
// The spelling to compare with once a column has gone through Chaine_FiltreeMajuscules; columns
// read raw are compared with neant() instead. Mixing the two would take the mark for a real value.
constexpr std::string_view kNEANT = "NEANT";

// Panel codes of the beneficiary panel.
constexpr int32_t kPanneauAdherent = 36, kPanneauIdAssure = 37, kPanneauNumero = 58,
                  kPanneauType = 59, kPanneauIndicateur = 60, kPanneauAiguillage = 61,
                  kPanneauHote = 62, kPanneauDomaine = 63, kPanneauRoutage = 64,
                  kPanneauGaranties = 65;

const char* profil() { return Chemin_ProfilPrincipal(); }

// ---------------------------------------------------------------------------------------------
// The directory's fallbacks: not built in this version.

int32_t annuaire_rechercher(int64_t) {
  Service_NonDisponible("SELAMC_Rechercher");
  return 0;
}
void annuaire_terminer(int64_t) { Service_NonDisponible("SELAMC_Terminer"); }
int32_t annuaire_erreur() { return 0; }

using RechercherAnnuaire = int32_t (*)(int64_t);
using TerminerAnnuaire = void (*)(int64_t);
using ErreurAnnuaire = int32_t (*)();

thelvane::runtime::ServicesInstallables<ServicesAnnuaireAMC, RechercherAnnuaire, TerminerAnnuaire,
                                        ErreurAnnuaire>&
annuaire() {
  // Built on first use, with fallbacks that report the service as unavailable until
  // AnnuaireAMC_DefinirServices installs others.
  static thelvane::runtime::ServicesInstallables<ServicesAnnuaireAMC, RechercherAnnuaire,
                                                 TerminerAnnuaire, ErreurAnnuaire>
      s("AnnuaireAMC",
        ServicesAnnuaireAMC{annuaire_rechercher, annuaire_terminer, annuaire_erreur},
        thelvane::runtime::Service{"SELAMC_Rechercher", &ServicesAnnuaireAMC::rechercher},
        thelvane::runtime::Service{"SELAMC_Terminer", &ServicesAnnuaireAMC::terminer},
        thelvane::runtime::Service{"SELAMC_Erreur", &ServicesAnnuaireAMC::erreur});
  return s;
}


// ---------------------------------------------------------------------------------------------
// Texts.

std::string cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}
// Result of exactly n characters with the blanks added on the right, so the text itself sits at
// the left; a longer text loses its end.
std::string a_droite(std::string s, std::size_t n) {
  s = cut(std::move(s), n);
  return s + std::string(n - s.size(), ' ');
}
// Fills on the left: "7" over 2 with '0' gives "07". A text longer than n keeps its first n
// characters, not its last.
std::string a_gauche(std::string s, std::size_t n, char c = ' ') {
  s = cut(std::move(s), n);
  return std::string(n - s.size(), c) + s;
}
// An empty text is not a number, so callers need no separate test for a missing field.
bool chiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
std::string majuscules(std::string s) {
  // Only a to z change; accented bytes of the 1252 code page stay as they are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}
// The '\0' of an empty text matches none of the setting letters, so a missing key falls into the
// "neither O nor N" branches.
char premier(const std::string& s) { return s.empty() ? '\0' : s[0]; }

void compte(const std::string& ligne) { Trace_Ecrire(ligne.c_str()); }

// AAAAMMJJ of a field's first eight digits; 0 when they are not digits.
uint32_t date_champ(std::string_view champ) {
  // "202606150000" gives 20260615. Only the digits are checked, not whether the day exists.
  if (champ.size() < 8 || !chiffres(champ.substr(0, 8))) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) v = v * 10 + static_cast<uint32_t>(champ[i] - '0');
  return v;
}

// ---------------------------------------------------------------------------------------------
// The invoice zone, edited on a copy as the beneficiary's block is (edition_bloc.h): head
// groups at occurrence 1, each edit checked against the capacity first.

struct EditionFacture {
  // Sized to the capacity of the live zone, so zone.size() is the limit of the edits and `utilise`
  // the part that holds data.
  std::vector<uint8_t> zone;
  uint64_t utilise;
  // Turns false at the first write that does not fit and is not set back: later writes are
  // skipped, and DeterminerAMC then drops both copies.
  bool place = true;

  bool existe(int32_t g) const { return KOB_Struct_exists(g, 1, zone.data(), utilise) != 0; }
  std::string champ(int32_t g, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // A missing field and an empty one both come back as an empty text.
    if (KOB_Find_field(g, 1, n, zone.data(), utilise, &d, &l) == 0) return {};
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
  }
  void ecrire(int32_t g, int32_t n, std::string_view v) {
    // Writing into a group that does not exist does nothing. The steps rely on this to write
    // fields of 1321 without testing whether the group is there, including after ecrire_decision
    // has deleted it.
    if (!place || !existe(g)) return;
    // The first comparison keeps the unsigned subtraction from wrapping. The 4 bytes come on top
    // of the value, and the bytes freed by the old value are not counted, so a replacement can be
    // refused slightly before the zone is really full.
    if (utilise > zone.size() || v.size() + 4 > zone.size() - utilise) {
      place = false;
      return;
    }
    // The call returns the change in length, which is negative when the new value is shorter;
    // hence the signed sum.
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) +
                                    KOB_Replace_field(g, 1, n, zone.data(), zone.size(), utilise,
                                                      v.data(), v.size()));
  }
  void supprimer(int32_t g) {
    if (!existe(g)) return;
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) +
                                    KOB_Delete_struct(g, 1, zone.data(), utilise));
  }
};

// ---------------------------------------------------------------------------------------------
// The act settings: "Actes.par", else "OBActes.par" of the interface folder, else the main
// profile.

std::string fichier_actes() {
  for (const char* nom : {"Actes.par", "OBActes.par"}) {
    char c[1024];
    if (Chemin_Interface(nom, c, sizeof c) != 0) return c;
  }
  return profil();
}

// ---------------------------------------------------------------------------------------------
// A table row as the engine gives it: columns separated by NUL, ended by an empty text.

struct Ligne {
  std::vector<std::string> colonnes;
  // The column, absent when the row lacks it.
  std::optional<std::string> colonne(std::size_t i) const {
    // A row may have fewer columns than expected, and a missing column is not the same as an empty
    // or "Néant" one: several rules of appliquer_convention treat them differently.
    if (i >= colonnes.size()) return std::nullopt;
    return colonnes[i];
  }
};
Ligne decouper(const char* t, std::size_t taille) {
  Ligne l;
  std::size_t p = 0;
  // "75\0SP\0\0" gives two columns. An empty text ends the row, so a column without a value has to
  // carry the "Néant" mark or the columns after it would be lost. The size bound also stops a
  // buffer that lacks the final NUL.
  while (p < taille && t[p] != '\0') {
    const std::size_t n = strnlen(t + p, taille - p);
    l.colonnes.emplace_back(t + p, n);
    p += n + 1;
  }
  return l;
}

// A criteria list as the table search takes it, and its account.
struct Criteres {
  // valeurs[i] goes with colonnes[i]. The same column may appear several times, for instance when
  // a support gives two convention types.
  std::vector<std::string> valeurs;
  std::vector<int32_t> colonnes;
  void ajouter(const std::string& v, int32_t c) {
    valeurs.push_back(v);
    colonnes.push_back(c);
  }
  bool vide() const { return valeurs.empty(); }
  void tracer(const char* marque) const {
    for (std::size_t i = 0; i < valeurs.size(); ++i)
      compte(std::string("\n") + marque + valeurs[i] + " (" + std::to_string(colonnes[i]) + ")");
  }
  // The lists the engine reads, ended by a null value and a column -1.
  struct Vue {
    // Points into the strings of the Criteres it came from, so it must not outlive them nor be
    // used after another ajouter.
    std::vector<const char*> v;
    std::vector<int32_t> c;
  };
  Vue vue() const {
    Vue x;
    for (const std::string& s : valeurs) x.v.push_back(s.c_str());
    x.v.push_back(nullptr);
    x.c = colonnes;
    x.c.push_back(-1);
    return x;
  }
};

constexpr std::size_t kTailleLigne = 4096;

std::optional<Ligne> chercher(const Criteres& c, const std::string& table, bool suivant) {
  const Criteres::Vue v = c.vue();
  std::vector<char> t(kTailleLigne, '\0');
  // `suivant` asks for the next row matching the same criteria; it makes sense only after a first
  // search that found one.
  const int ok = suivant ? Table_ChercherCriteresSuivant(v.v.data(), v.c.data(), table.c_str(),
                                                         t.data(), t.size())
                         : Table_ChercherCriteres(v.v.data(), v.c.data(), table.c_str(), t.data(),
                                                  t.size());
  if (ok == 0) return std::nullopt;
  return decouper(t.data(), t.size());
}

// ---------------------------------------------------------------------------------------------
// The state of one determination.

struct Determination {
  Determination(int64_t c, int32_t r, bool t, uint64_t d, EditionBloc eb, EditionFacture ef)
      : contexte(c), rang(r), tp(t), drapeaux(d), mot(d), b(std::move(eb)), f(std::move(ef)),
        actes(fichier_actes()) {}

  int64_t contexte;
  int32_t rang;
  bool tp;
  uint64_t drapeaux;
  // `drapeaux` stays as the caller gave it and is what the steps test; `mot` starts equal and
  // receives the changes, so a bit set on the way does not alter the later tests.
  uint64_t mot;  // 1100.2 as rewritten, from the flags given
  EditionBloc b;
  EditionFacture f;
  std::string actes;  // the act settings' file
  std::string convention, regroup, correspond;
  char type_fse = 'S';
  int32_t specialite = 0;

  // Either may be empty. A support with 109.1 fills `amc` alone; a single-management one fills
  // `mutuelle` and, when 107 or the correspondence table gives it, `amc` too.
  std::string amc, mutuelle;
  // Closed rights do not refuse the part by themselves; they only let support_expire look further.
  bool droits_fermes = false;
  // 0 is classic or separate management, 1 C2S of a complementary organism, 2 C2S managed by the
  // compulsory scheme, 4 the organism of kOrganismeCas4, and 5 to 8 coordinated ACS, that is 5
  // plus the contract type 0 to 3.
  int32_t cas = 0;
  bool expire = false;
  // The organism that receives the DRE, which can differ from the one shown in 1321.2: the AMC
  // number is saved here before that field takes the "M" or the mutual number.
  std::string organisme_dre;
  char nature = '4';  // the support kind
  // All entries serve as search criteria, but only the first of each reaches the convention data
  // and the panel. A directory answer or a table row replaces the whole list.
  std::vector<std::string> types, criteres;
  std::string aiguillage, routage, hote, domaine, indicateur;
  // Once true, the conventions table is not opened, since the addressing has already been
  // received.
  bool annuaire_repondu = false;
  // Bit 4 of TypeOCT. It relaxes the controls: a missing convention row or an incomplete address
  // no longer refuses the part.
  bool oct = false;

  const uint8_t* z() const { return b.zone.data(); }
  uint64_t u() const { return b.utilise; }
  bool periode109() const { return Beneficiaire_PeriodeAMC109Reference(rang, z(), u(), 0) != 0; }
  bool g107() const { return b.existe(kMutuelle); }
  bool g109() const { return b.existe(kAMC); }
  bool montrer() const { return (Pont_ModeKOB() & kModeAutomatique) == 0; }
  std::string remboursement(const char* cle) const {
    return majuscules(Ini_LireCle("Remboursement", cle, "", actes.c_str(), 8));
  }
  // 'O', 'N', or something else when the key is not set; cas_acs treats this third state as a
  // missing configuration.
  char tp_coord() const { return premier(remboursement("TP_coord")); }

  // Returns false so that a step can report and stop in one statement, as `return refuser(...)`.
  bool refuser(const std::string& message, const std::string& titre) const {
    KOB_Err_Message(contexte, message.c_str(), titre.c_str(), kDrapeauErreur);
    return false;
  }
  // `oui` sets the default answer, not the result; anything other than an explicit yes counts as
  // no.
  bool question(const std::string& message, const std::string& titre, bool oui) const {
    return CapturerQuestion(contexte, message.c_str(), titre.c_str(),
                            kQuestion | (oui ? kDefautOui : kDefautNon),
                            montrer() ? 1 : 0) == kReponseOui;
  }
  void avertir(const std::string& message, const std::string& titre) const {
    CapturerSignalement(contexte, message.c_str(), titre.c_str(), kDrapeauAvertissement,
                        montrer() ? 1 : 0);
  }
  void ecrire_mot() { f.ecrire(zf::kDrapeaux, zf::champ::kDrapeauxDroits, std::to_string(mot)); }
  // A ZUV routing code or an indicator written back into the support.
  void ecrire_aiguillage() {
    // Group 109 comes first when the block has both groups; with neither, the code stays in memory
    // only.
    if (g109())
      b.ecrire(kAMC, 10, aiguillage);
    else if (g107())
      b.ecrire(kMutuelle, 6, aiguillage);
  }
  uint32_t date_facture() const {
    // The first group present decides, even if its date cannot be read; the result is then 0 and
    // the other groups are not tried.
    for (auto [g, n] : {std::pair{zf::kPrescripteurLiberal, zf::champ::kPrescripteurLiberalDate},
                        std::pair{zf::kPrescripteurSalarie, zf::champ::kPrescripteurSalarieDate},
                        std::pair{zf::kPrescripteurBenevole, 4}})
      if (f.existe(g)) return date_champ(f.champ(g, n));
    return 0;
  }
  bool droits_amc_a_la_facture() const {
    // Without any of the three groups there is no invoice date to test, so the rights count as
    // open on that side.
    const bool une = f.existe(zf::kPrescripteurLiberal) || f.existe(zf::kPrescripteurSalarie) ||
                     f.existe(zf::kPrescripteurBenevole);
    return !une || Beneficiaire_DroitsAMC(rang, z(), u(), date_facture()) != 0;
  }
  bool kind_sans_attestation() const {
    // True when 112.1 is missing, empty or '4'. Expiry, the removal of a separate support and the
    // forced indicator "32" all depend on it.
    const std::string k = b.champ(kAttestation, 1);
    return k.empty() || k[0] == '4';
  }

  void noms_tables();
  bool numeros();
  bool preliminaires();
  bool choisir_cas();
  bool cas_acs(int32_t acs);
  void cas_c2s();
  void support_expire();
  void groupe_1321();
  void criteres_support();
  void indicateur_traitement();
  bool consulter_annuaire();
  // `ligne`: a convention row was chosen and must be applied; `completude`: no row is needed, go
  // to the completeness control; `refus`: the message has already been given.
  enum class Suite { ligne, completude, refus };
  Suite rechercher_tables(std::optional<Ligne>& choisie);
  bool appliquer_convention(const Ligne& l);
  bool completude();
  void ecrire_decision();
  void forcages() const;
  void panneau() const;
};

// Step 1: the three table names.
void Determination::noms_tables() {
  const bool cabinet = Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil()) != 0;
  // The bare identifier the practitioner's tables were copied for; empty when it names no file.
  const std::string id = cabinet ? std::string() : IdentifiantTablesPS();
  int64_t s = 0;
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // KOB_Get_field_int is reached only for a non-empty field; otherwise the speciality stays 0.
  if (KOB_Find_field(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, f.zone.data(), f.utilise,
                     &d, &l) != 0 &&
      l > 0)
    KOB_Get_field_int(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, f.zone.data(),
                      f.utilise, &s);
  // At most five digits, so "_99999" and its NUL fit in the eight bytes of `suffixe`.
  specialite = static_cast<int32_t>(std::clamp<int64_t>(s, 0, 99999));
  const bool cs = FichierExiste(ReglagesPS_Chemin("CS.par").c_str()) != 0;
  const int32_t famille = FamilleSpecialite(specialite);
  // Starts from the base name and takes each longer name only if that table exists. With
  // speciality 5 and family 2, "Convention" may become "Convention_05", then "Convention_05_2";
  // the family is added to whatever name was kept so far, and only if CS.par is there.
  auto nom = [&](const char* base) {
    std::string n = cut(id.empty() ? std::string(base) : id + "_" + base, 31);
    char suffixe[8];
    std::snprintf(suffixe, sizeof suffixe, "_%2.2d", specialite);
    if (const std::string m = cut(n + suffixe, 31); Table_Existe(m.c_str()) != 0) n = m;
    if (cs && famille > 0) {
      const std::string m = cut(n + "_" + std::to_string(famille), 31);
      if (Table_Existe(m.c_str()) != 0) n = m;
    }
    return n;
  };
  convention = nom("Convention");
  regroup = nom("Regroup");
  correspond = nom("Correspond");
  type_fse = premier(majuscules(Ini_LireCle("FSE", "Type", "S", profil(), 2)));
}

// Step 2: the numbers of the support.
bool Determination::numeros() {
  // 109.1 takes precedence: when it is filled, 107 is not read and `mutuelle` stays empty.
  if (const std::string n = b.champ(kAMC, 1); !n.empty()) {
    amc = cut(n, 10);
  } else {
    mutuelle = cut(b.champ(kMutuelle, 1), 15);
    const std::string second = b.champ(kMutuelle, 5);
    // 107.5 holds an AMC number only under the indicator '7' in 107.4, and only if it is made of
    // digits.
    if (premier(b.champ(kMutuelle, 4)) == '7' && chiffres(second)) amc = cut(second, 10);
  }
  compte("\nN° AMC = "_w1252.c_str() + amc);
  compte("\nMUTNUM = " + mutuelle);
  // The C2S number names no insurer, so it counts as no number from here on, including in the
  // control just below.
  if (mutuelle == kMutuelleC2S) mutuelle.clear();
  // Two situations go on without a number: C2S not managed by the compulsory scheme, and an ACS
  // contract. choisir_cas gives them a case of their own, and cas_acs asks for the number again if
  // it settles on classic management.
  if (amc.empty() && mutuelle.empty() &&
      !(Beneficiaire_LibelleC2S(rang, z(), u(), 0, nullptr, 0) != 0 &&
        Beneficiaire_EstC2SGereeRO(rang, z(), u()) == 0) &&
      Beneficiaire_TypeACS(rang, z(), u(), nullptr, 0) == 0)
    return refuser("Aucun numéro AMC ou de mutuelle renseigné en carte ou en support"_w1252.c_str(),
                   "Mutuelle ou complémentaire impossible - aucun numéro"_w1252.c_str());
  return true;
}

// Step 3: rights and preliminary refusals.
bool Determination::preliminaires() {
  // The rights must be open both at the reference date and at the date of the invoice. Without a
  // number nothing is tested and droits_fermes stays false.
  if (!amc.empty() || !mutuelle.empty())
    droits_fermes = !(Beneficiaire_DroitsAMCReference(rang, z(), u()) != 0 && droits_amc_a_la_facture());
  const std::string echec = "Mutuelle ou complémentaire impossible"_w1252.c_str();
  // Yes is the default answer unless TP_coord is 'N', the setting that rejects the coordinated
  // payment the question offers.
  if (mutuelle == kMutuelleCMUReferencee &&
      !question("Attention : si une attestation Gestion Séparée pour identifier l'organisme "
                "complémentaire a été produite, veuillez répondre Non à la question et saisir "
                "cette attestation.\nSinon voulez-vous continuer ainsi en Tiers-payant "
                "coordonné (gestion unique) ?"_w1252.c_str(),
                "CMU référencée"_w1252.c_str(), tp_coord() != 'N'))
    return refuser("Attestation AMC non définie"_w1252.c_str(), echec + " - attestation manquante");
  // Anything but 'O' as first letter of the guarantees asks for confirmation, with yes as default,
  // so the user can override closed guarantees.
  if (b.present(kMutuelle, 2) && premier(b.champ(kMutuelle, 2)) != 'O' &&
      !question("Garanties fermées \nVoulez-vous continuer ?"_w1252.c_str(), "Mutuelle impossible", true))
    return refuser("Garanties AMC fermées"_w1252.c_str(), echec + " - garanties AMC");
  if (tp && Beneficiaire_TPAMCAutorise(rang, z(), u()) == 0)
    return refuser("Tiers payant AMC non autorisé (de par la valeur de l'indicateur de traitement)"_w1252.c_str(),
                   echec + " - TP AMC");
  if (!tp && Beneficiaire_HorsTPAMCAutorise(rang, z(), u()) == 0)
    return refuser("Hors tiers payant AMC non autorisé (de par la valeur de l'indicateur de traitement)"_w1252.c_str(),
                   echec + " - HTP AMC");
  const std::string impossible = "Complémentaire impossible"_w1252.c_str();
  // Only a numeric indicator in 109.4 can forbid the DRE; an empty one is left for
  // indicateur_traitement and the convention row to settle.
  if (g109() && chiffres(b.champ(kAMC, 4)) && Beneficiaire_DREAutorisee(rang, z(), u()) == 0)
    return refuser("Elaboration de DRE non autorisée (de par la valeur de l'indicateur de traitement)"_w1252.c_str(),
                   impossible);
  if (EstNatureSMG(static_cast<int64_t>(drapeaux)) != 0)
    return refuser("Facturation AMC non autorisée pour la nature de Soins Médicaux Gratuits (SMG)"_w1252.c_str(),
                   impossible);
  if ((drapeaux & kC2S) != 0 && Beneficiaire_LibelleC2S(rang, z(), u(), 0, nullptr, 0) == 0 &&
      Beneficiaire_IndicateurAMC(rang, z(), u()) == 0)
    // A warning: the determination goes on in the command's mode.
    KOB_Err_Avertir(contexte, "Les données CMU sont absentes"_w1252.c_str(), "CMU complémentaire"_w1252.c_str(),
                    kDrapeauAvertissement);
  if ((drapeaux & kVictimeAttentat) != 0)
    return refuser("Facturation AMC non autorisée pour ce statut de victimes d'attentat"_w1252.c_str(),
                   impossible);
  return true;
}

bool numero_acs(std::string_view m) {
  return std::find(std::begin(kNumerosACS), std::end(kNumerosACS), m) != std::end(kNumerosACS);
}

// Step 4, ACS contracts (row 4): classic management or coordinated third party payment.
bool Determination::cas_acs(int32_t acs) {
  // For these two specialities the setting is written to the profile before being read just below,
  // so classic management applies now and the key stays there for later invoices.
  if (specialite == 64 || specialite == 65)
    WritePrivateProfileString(Ini_SectionParametres(), "ACS_AMC_classique", "O", profil());
  const std::string classique = Ini_LireCle(Ini_SectionParametres(), "ACS_AMC_classique", "", profil(), 8);
  const char c = premier(majuscules(classique));
  const char coord = tp_coord();
  // A filled ACS_AMC_classique or an explicit TP_coord is enough; with neither there is no basis
  // for choosing between the two managements.
  if (classique.empty() && coord != 'O' && coord != 'N')
    return refuser("Le type d'AMC pour l'ACS n'a pas été défini"_w1252.c_str(), "Erreur de paramétrage du PS"_w1252.c_str());
  // A separate support that no attestation backs is removed first, because the periode109() test
  // further down would otherwise turn the coordinated choice into a classic one.
  if ((c != 'O' || coord == 'O') && periode109() && kind_sans_attestation()) b.supprimer(kAMC);
  if (c == 'O' || coord == 'N') {
    // Asked again here because numeros lets an ACS beneficiary through without a number, which
    // only coordinated payment can do without.
    if (amc.empty() && mutuelle.empty())
      return refuser("Aucun numéro AMC ou de mutuelle renseigné en carte ou en support"_w1252.c_str(),
                     "Mutuelle ou complémentaire impossible - aucun numéro"_w1252.c_str());
    if (numero_acs(mutuelle))
      return refuser("Attestation AMC non définie"_w1252.c_str(), "Mutuelle ou complémentaire impossible"_w1252.c_str());
    mot |= kGestionClassiqueACS;
    ecrire_mot();
    cas = 0;
    return true;
  }
  // A separate support still in the block, or a mutual number that is not one of the ACS numbers,
  // wins over the coordinated setting, with a warning rather than a refusal.
  if (periode109() || (!mutuelle.empty() && !numero_acs(mutuelle))) {
    avertir("Choix implicite d'une gestion classique de l'AMC alors que le Tiers-payant coordonné "
            "a été paramétré"_w1252.c_str(),
            "Avertissement en ACS");
    mot |= kGestionClassiqueACS;
    ecrire_mot();
    cas = 0;
    return true;
  }
  // Contract types 1 to 3 give cases 6 to 8, each with its own contract code in 1321.1; type 0,
  // reached through the indicator alone, gives case 5.
  cas = 5 + acs;
  return true;
}

// Step 4, C2S managed by a complementary organism (row 1).
void Determination::cas_c2s() {
  if (!periode109() || Beneficiaire_TraitementAMC6(rang, z(), u()) == 0) {
    cas = 1;
    return;
  }
  if (question("Préférez-vous réaliser une FSE en gestion unique (tiers payant coordonné "
               "classique conforme à l'attestation AMO justifiant de la CMU) ?"_w1252.c_str(),
               "CMU complémentaire en gestion séparée"_w1252.c_str(), tp_coord() == 'O')) {
    // The separate support becomes a single-management one over the same period.
    const std::string debut = cut(b.champ(kAMC, 5), 12);
    // Both dates are read before the deletion, since they exist only in group 109 and become the
    // period of the new 108.
    const std::string fin = cut(b.champ(kAMC, 6), 12);
    b.supprimer(kAMC);
    b.supprimer(kFormules);
    b.inserer(kMutuelle, 6);
    b.inserer(kPeriodeMutuelle, 2);
    b.ecrire(kPeriodeMutuelle, 1, debut);
    b.ecrire(kPeriodeMutuelle, 2, fin);
    // Single management for C2S needs the bit in the invoice's rights word, so it is added if the
    // caller did not give it.
    if ((drapeaux & kC2S) == 0) {
      mot |= kC2S;
      ecrire_mot();
    }
    cas = 1;
    return;
  }
  // Without the C2S flag the separate support is used as it stands and there is no AMO attestation
  // to ask about.
  if ((drapeaux & kC2S) == 0) {
    cas = 0;
    return;
  }
  const bool oui = question("Une attestation AMO a-t-elle été produite pour justifier de la CMU ?"_w1252.c_str(),
                            "CMU en gestion séparée"_w1252.c_str(), true);
  if (!oui) {
    // Only `mot` loses the bit; `drapeaux` keeps what the caller gave.
    mot &= ~kC2S;
    ecrire_mot();
  }
  // Fields 15 to 17 of the beneficiary are reset whatever the answer; the answer only chooses
  // between case 1 and case 0.
  b.ecrire(kBeneficiaire, 15, "0");
  b.ecrire(kBeneficiaire, 16, "000000000000");
  b.ecrire(kBeneficiaire, 17, "000000000000");
  if (oui) {
    cas = 1;
    return;
  }
  cas = 0;
  // Tested again because the beneficiary's fields have just changed. It can only close the rights,
  // not reopen what preliminaires found closed.
  if (Beneficiaire_DroitsAMCReference(rang, z(), u()) == 0) droits_fermes = true;
}

bool Determination::choisir_cas() {
  const bool c2s = Beneficiaire_LibelleC2S(rang, z(), u(), static_cast<int32_t>(drapeaux), nullptr, 0) != 0;
  const bool c2s_ro = Beneficiaire_EstC2SGereeRO(rang, z(), u()) != 0;
  const int32_t acs = Beneficiaire_TypeACS(rang, z(), u(), nullptr, 0);
  const char indicateur112 = Beneficiaire_IndicateurAMC(rang, z(), u());
  if (c2s && !c2s_ro) {
    cas_c2s();
    // Here the result tells only whether the edits fitted; garder then reports the full zone.
    return b.place && f.place;
  }
  // The order of the tests matters: C2S of the compulsory scheme comes before the special organism
  // number, and both come before ACS.
  if (c2s_ro) {
    cas = 2;
  } else if (mutuelle == kOrganismeCas4) {
    cas = 4;
  } else if ((acs >= 1 && acs <= 3) || indicateur112 > '2') {
    // An attestation indicator above '2' goes to the ACS rules even when no contract type is
    // known; type 0 is then passed.
    return cas_acs(acs >= 1 && acs <= 3 ? acs : 0);
  } else {
    cas = 0;
  }
  return true;
}

// Step 5: the support expired at [AMC] Date2 of the act settings.
void Determination::support_expire() {
  if (!droits_fermes || !kind_sans_attestation()) return;
  char date[16] = {};
  Ini_LireDate("AMC", "Date2", "", date, sizeof date, actes.c_str());
  // A missing or unreadable Date2 leaves `expire` false, so closed rights alone do not mark the
  // support.
  const int64_t d = ReglagesPS_LireDate(date);
  if (date[0] != '\0' && d > 0)
    expire = Beneficiaire_DroitsAMC(rang, z(), u(), static_cast<uint32_t>(d)) == 0;
}

// Step 6: the organism number and the fixed fields of group 1321.
void Determination::groupe_1321() {
  constexpr int32_t g = zf::kComplementaireDRE;
  const bool p109 = periode109();
  // In these cases the organism is not named in 1321.2. The AMC number is saved as DRE organism
  // first, because `amc` itself is overwritten.
  if ((cas == 1 && !p109) || cas == 6 || cas == 7 || cas == 8) {
    if (!amc.empty()) organisme_dre = cut(amc, 10);
    amc = kOrganismeM;
    f.ecrire(g, 2, kOrganismeM);
  } else if (!g107()) {
    f.ecrire(g, 2, amc);
  } else {
    if (!amc.empty()) organisme_dre = cut(amc, 10);
    const std::string long_ = b.champ(kAttestation, 6);
    // The long number is taken only if it extends the one already known: 123456789012 replaces
    // 12345678, while a number that begins differently is ignored.
    if (long_.size() > mutuelle.size() && long_.compare(0, mutuelle.size(), mutuelle) == 0)
      mutuelle = cut(long_, 15);
    f.ecrire(g, 2, mutuelle);
  }

  std::string contrat = b.champ(kAttestation, 5);
  if (!contrat.empty()) contrat = a_gauche(contrat, std::max<std::size_t>(2, contrat.size()));
  if (oct && p109) contrat = "99";
  // "99", from the attestation or set just above, is not replaced by the code of the case; any
  // other contract type gives way to it in cases 1, 2, 6, 7 and 8.
  if (contrat != "99") {
    static constexpr std::pair<int32_t, const char*> kCodes[] = {
        {1, "89"}, {2, "01"}, {6, "91"}, {7, "92"}, {8, "93"}};
    for (auto [c, code] : kCodes)
      if (cas == c) contrat = code;
  }
  f.ecrire(g, 1, contrat);

  // Group 109 holds the member number in separate management; otherwise it comes from 112.7.
  std::string adherent = p109 && b.present(kAMC, 3) ? b.champ(kAMC, 3) : b.champ(kAttestation, 7);
  f.ecrire(g, 3, a_droite(adherent, 8));
  // Unlike the member number, the identifier is written only when known, so a value already in
  // 1321.12 is not blanked.
  if (const std::string id = b.champ(kAttestation, 4); !id.empty()) f.ecrire(g, 12, a_droite(id, 15));
  std::string pec = b.champ(kAccord, 1);
  if (pec.empty()) pec = Ini_LireCle("AMC", "PEC", "", actes.c_str(), 17);
  f.ecrire(g, 4, a_droite(pec, 16));

  if (b.existe(kAttestation)) {
    const std::string k = b.champ(kAttestation, 1);
    // An existing 112 without a kind counts as '2'. When the group is missing, 113.3 also gives
    // '2', an online state for an ACS beneficiary without a mutual number gives '5', and the rest
    // gives '4'.
    nature = k.empty() ? '2' : k[0];
  } else if (!b.champ(kModifie, 3).empty()) {
    nature = '2';
  } else if (ADR_Present() != 0 && mutuelle.empty() && Beneficiaire_TypeACS(rang, z(), u(), nullptr, 0) != 0) {
    nature = '5';
  } else {
    nature = '4';
  }
  // Four positions: kind, AMO refusal, third party payment, part transmitted. Kind 4 with no
  // refusal, in third party payment and without OCT, reads "4 T1".
  std::string lettres(4, ' ');
  // A '1' in 115.1 covers the kind in this field only; `nature` keeps its value for the convention
  // rules and the forcing letters.
  lettres[0] = premier(b.champ(kCarte, 1)) == '1' ? '1' : nature;
  if (const std::string refus = b.champ(kAccord, 2); !refus.empty()) lettres[1] = refus[0];
  lettres[2] = tp ? 'T' : 'H';
  lettres[3] = '1';
  if (oct) {
    // The two recycling settings choose the last letter: both parts '3', the compulsory alone '4',
    // the complementary alone '5' or '6', and neither leaves '1'.
    const bool ro = premier(majuscules(Ini_LireCle("Recyclage", "Part_RO", "", actes.c_str(), 4))) == 'O';
    const bool rc = premier(majuscules(Ini_LireCle("Recyclage", "Part_RC", "", actes.c_str(), 4))) == 'O';
    if (ro && rc)
      lettres[3] = '3';
    else if (ro)
      lettres[3] = '4';
    else if (rc)
      lettres[3] = '5';
    // A complementary part alone that the current invoice's data file does not hold yet.
    if (lettres[3] == '5' && FichierDonnees_ContientGroupe1321() == 0) lettres[3] = '6';
  }
  f.ecrire(g, 5, lettres);
  // Written after the normal values because these settings replace them: ZoneOCT takes the place
  // of the care agreement in field 4, and Message_OCT2 that of all four letters in field 5.
  if (oct) {
    const std::string defaut = Ini_LireCle("Fichiers", "Message_OCT1", "", profil(), 17);
    const std::string zone_oct = Ini_LireCle("AMC", "ZoneOCT", defaut.c_str(), actes.c_str(), 17);
    if (!zone_oct.empty()) f.ecrire(g, 4, a_gauche(Chaine_FiltreeMajuscules(zone_oct), 16));
    const std::string message2 = Ini_LireCle("Fichiers", "Message_OCT2", "", profil(), 5);
    if (!message2.empty()) f.ecrire(g, 5, a_gauche(message2, 4));
  }
  // Three characters are only the indicator and one type, so "1SP" is not copied while "1SPCRIT"
  // is.
  if (const std::string convention109 = cut(b.champ(kAMC, 2), 20); p109 && convention109.size() > 3)
    f.ecrire(g, 6, convention109);
  f.ecrire(g, 7, "99");
}

// Step 7: convention types, secondary criteria and addressing of the support.
void Determination::criteres_support() {
  const bool p109 = periode109();
  auto ajouter = [](std::vector<std::string>& l, const std::string& donnees, std::size_t debut,
                    std::size_t n) {
    // Positions beyond the end of the data and blank entries are dropped, so short data simply
    // gives fewer criteria.
    if (debut >= donnees.size()) return;
    const std::string v = donnees.substr(debut, n);
    if (v.find_first_not_of(' ') != std::string::npos) l.push_back(v);
  };
  const std::string donnees = b.champ(kAMC, 2);
  if (p109 && !donnees.empty()) {
    // "2" announces two types of two characters, then up to four criteria of three: "2ABCD123456"
    // gives AB and CD, then 123 and 456. "1" announces one type and one criterion: "1SPABC" gives
    // SP and ABC.
    if (donnees[0] == '2') {
      ajouter(types, donnees, 1, 2);
      ajouter(types, donnees, 3, 2);
      for (std::size_t d = 5; d <= 14; d += 3) ajouter(criteres, donnees, d, 3);
    } else if (donnees[0] == '1') {
      ajouter(types, donnees, 1, 2);
      ajouter(criteres, donnees, 3, 3);
    }
  } else if (g107()) {
    // A single-management support has no convention data, so the type is fixed to RO and the
    // criterion is built from the insured's scheme, fund and centre: 01, 751 and 0751 give
    // "017510751".
    types = {"RO"};
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    auto champ101 = [&](int32_t n, std::size_t largeur) {
      std::string v;
      if (KOB_Find_field(kAssure, 1, n, z(), u(), &d, &l) != 0)
        v.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
      return a_gauche(v, largeur, '0');
    };
    const std::string regime = champ101(10, 2);
    std::string caisse = champ101(11, 3);
    // The zero fill guarantees three characters, so the third can be read even if the fund is
    // missing. For scheme 02 a final 5 becomes 1, for instance 755 becomes 751.
    if (regime == "02" && caisse[2] == '5') caisse[2] = '1';
    criteres = {regime + caisse + champ101(12, 4)};
  }
  aiguillage = p109 && b.present(kAMC, 10) ? b.champ(kAMC, 10) : cut(b.champ(kMutuelle, 6), 1);
  // Single management has no addressing of its own; routing, host and domain stay empty until a
  // table row gives them.
  if (p109) {
    routage = cut(b.champ(kAMC, 7), 2);
    compte("\nRoutage en support = " + routage);
    domaine = cut(b.champ(kAMC, 9), 20);
    hote = cut(b.champ(kAMC, 8), 3);
  }
}

// Step 8: the treatment indicator.
void Determination::indicateur_traitement() {
  const bool cas62 = cas == 1 || cas == 6 || cas == 7 || cas == 8;
  if (periode109() && b.present(kAMC, 4)) {
    indicateur = b.champ(kAMC, 4);
    // An attestation kind other than empty or '4' replaces the support's own indicator.
    if (!kind_sans_attestation()) indicateur = "32";
  } else if (b.present(kMutuelle, 3)) {
    indicateur = b.champ(kMutuelle, 3);
    if (indicateur.empty()) indicateur = cas62 ? "62" : "01";
  } else {
    indicateur = cas62 ? "62" : "";
  }
  // The field takes two digits, so "1" is written "01". The member keeps the short form, and
  // completude may write the field again later.
  f.ecrire(zf::kComplementaireDRE, 10, indicateur.size() == 1 ? "0" + indicateur : indicateur);
}

bool Determination::consulter_annuaire() {
  // Set back before the early returns below, so that a 0 left by the previous invoice's convention
  // row does not carry over.
  ZUV_Actives = 1;
  const std::string hote_annuaire = Ini_LireCle("SELAMC", "Host", "", profil(), 256);
  const bool cas_annuaire =
      cas == 0 || (cas == 2 && Beneficiaire_GestionUnique(rang, z(), u()) == 0) || periode109();
  if (g107() || !cas_annuaire || hote_annuaire.empty() || hote_annuaire == "none") return true;
  // A null key deletes the whole section. Otherwise an answer left by an earlier search could be
  // read as the answer to this one.
  WritePrivateProfileString("DRE", nullptr, nullptr, profil());
  const ServicesAnnuaireAMC& s = annuaire().en_place();
  s.rechercher(contexte);
  // The search is closed before its error is read, so the service is released on failure too.
  s.terminer(contexte);
  if (s.erreur() != 0)
    return refuser("Erreur dans la recherche en ligne - revoir la définition du support AMC"_w1252.c_str(),
                   "Annuaire AMC @DRE");
  // Without an Adressage key the directory gave nothing usable, which is no error: the tables are
  // searched as usual.
  if (Ini_LireCle("DRE", "Adressage", "", profil(), 256).empty()) return true;
  compte("\n\nRetour du service @DRE pour " + amc + ":");
  // A default that no real value should equal tells a missing key from an empty one. A missing
  // type or criterion keeps what the support gave, while a missing operator, routing, domain, host
  // or ZUV code becomes empty.
  const std::string absent = "\x01";
  auto cle = [&](const char* nom, std::size_t n) -> std::optional<std::string> {
    const std::string v = Ini_LireCle("DRE", nom, absent.c_str(), profil(), 256);
    if (v == absent) return std::nullopt;
    return cut(v, n);
  };
  auto tracer = [](const std::string& libelle, const std::string& v) { compte(libelle + v); };
  if (auto t = cle("Type_convention", 7)) types = {*t};
  tracer("\nType de convention : ", types.empty() ? std::string() : types[0]);
  if (auto c = cle("Critere_secondaire", 31)) criteres = {*c};
  tracer("\nCritère secondaire : "_w1252.c_str(), criteres.empty() ? std::string() : criteres[0]);
  organisme_dre = cle("Operateur", 10).value_or("");
  tracer("\nOpérateur : "_w1252.c_str(), organisme_dre);
  routage = cle("Routage", 2).value_or("");
  tracer("\nRoutage : ", routage);
  domaine = cle("Domaine", 20).value_or("");
  tracer("\nDomaine : ", domaine);
  hote = cle("Hote", 3).value_or("");
  tracer("\nId. hôte : "_w1252.c_str(), hote);
  aiguillage = cle("Aiguillage", 1).value_or("");
  tracer("\nAiguillage ZUV : ", aiguillage);
  compte("\n");
  annuaire_repondu = true;
  return true;
}

// Step 10: the correspondence, groupings and conventions tables.
Determination::Suite Determination::rechercher_tables(std::optional<Ligne>& choisie) {
  // Outside third party payment a single-management part needs no convention: ecrire_decision
  // deletes it from the invoice.
  if (!tp && g107()) return Suite::completude;
  // Cases that need no convention stop here, with the AMC number as DRE organism if nothing better
  // is known. In cases 1 and 6 to 8 without a separate support, that number is by now the "M" mark
  // when it had none.
  if (!(cas == 0 || (cas == 2 && Beneficiaire_GestionUnique(rang, z(), u()) == 0) || periode109())) {
    if (organisme_dre.empty()) organisme_dre = cut(amc, 10);
    return Suite::completude;
  }
  const std::string n = neant();
  // Only an eight-character mutual number with no AMC number is looked up: column 0 is the mutual
  // number, column 1 the criterion, column 2 the AMC number found.
  if (g107() && mutuelle.size() == 8 && amc.empty()) {
    compte("\nRecherche en table de correspondance : " + correspond);
    Criteres c;
    c.ajouter(mutuelle, 0);
    if (!criteres.empty()) c.ajouter(criteres[0], 1);
    c.tracer("->");
    const std::optional<Ligne> l = chercher(c, correspond, false);
    if (l && l->colonne(2).value_or(n) != n) {
      amc = cut(*l->colonne(2), 10);
      compte("\nN° AMC en table de correspondance = "_w1252.c_str() + amc);
    } else if (!l) {
      compte("\nPas d'occurence en table de correspondance");
    }
  }
  std::string titre = "convention";
  // At most two passes. If single management finds no row with the AMC number, the second pass
  // clears it and skips the groupings; with `amc` empty the retry condition can no longer hold, so
  // the loop ends.
  bool regroupements = true;
  for (;;) {
    // '?' means the groupings were not searched, '0' that they hold nothing for this number, '1'
    // that a row was found. In single management this letter is itself a criterion on column 2 of
    // the conventions.
    char regroupe = '?';
    std::vector<std::string> signataires;
    if (!amc.empty() && regroupements) {
      compte("\nRecherche en table des regroupements : " + regroup);
      Criteres c;
      c.ajouter(amc, 0);
      for (const std::string& t : types) c.ajouter(t, 2);
      // A support without a criterion is searched with the "Néant" mark, so it matches the rows
      // whose criterion is stated to be empty.
      if (criteres.empty()) c.ajouter(n, 4);
      for (const std::string& k : criteres) c.ajouter(k, 4);
      c.tracer("->");
      std::optional<Ligne> l = chercher(c, regroup, false);
      if (!l) {
        compte("\nPas d'occurence en table des regroupements");
        regroupe = '0';
      } else {
        std::string liste;
        if (const std::string s = l->colonne(5).value_or(n); s != n) {
          signataires.push_back(s);
          liste = s;
          compte("\nOrganisme signataire en table de regroupements = " + s);
        }
        // The grouping row supplies the type only when the support had none.
        if (types.empty())
          if (const std::string t = l->colonne(2).value_or(n); t != n) types = {cut(t, 3)};
        regroupe = '1';
        while ((l = chercher(c, regroup, true))) {
          const std::string s = l->colonne(5).value_or(n);
          if (s == n) continue;
          // The joined list of signatories is limited to 80 characters; the name that would exceed
          // it and those after it are left out.
          if (liste.size() + 1 + s.size() > 80) break;
          liste += (liste.empty() ? "" : "+") + s;
          signataires.push_back(s);
          compte("\nAutre organisme signataire en table de regroupements = " + s);
        }
      }
    }
    const std::string th = tp ? "T" : "H";
    Criteres principal;
    if (g107()) principal.ajouter(std::string(1, regroupe), 2);
    for (const std::string& t : types) principal.ajouter(t, 3);
    // Once signatories are known they identify the convention in column 0, and the criterion is
    // left out of the main search.
    if (signataires.empty())
      for (const std::string& k : criteres) principal.ajouter(k, 4);
    if (!signataires.empty())
      for (const std::string& s : signataires) principal.ajouter(s, 0);
    else if (g109() && !amc.empty())
      principal.ajouter(amc, 0);
    // In single management the AMC number is compared with column 6, not with the organism in
    // column 0.
    if (g107() && signataires.empty() && !amc.empty()) principal.ajouter(amc, 6);
    principal.ajouter(th, 5);
    Criteres second;
    // A second set of criteria for a separate support with signatories: it asks for the insurer's
    // own number with its type and criterion. Otherwise it stays empty and a null list is passed.
    if (!signataires.empty() && g109()) {
      for (const std::string& t : types) second.ajouter(t, 3);
      for (const std::string& k : criteres) second.ajouter(k, 4);
      if (!amc.empty()) second.ajouter(amc, 0);
      second.ajouter(th, 5);
    }
    compte("\nRecherche en table des conventions : " + convention);
    principal.tracer("->");
    second.tracer("+>");
    if (!annuaire_repondu) {
      const Criteres::Vue p = principal.vue();
      const Criteres::Vue s = second.vue();
      static constexpr int32_t kVues[] = {0, 1, 2, 3, 4, 6, 9, 10, 14, -1};
      std::vector<char> t(kTailleLigne, '\0');
      if (Table_ChoisirLigne(p.v.data(), p.c.data(), second.vide() ? nullptr : s.v.data(),
                             s.c.data(), convention.c_str(), titre.c_str(), t.data(), t.size(),
                             kVues) != 0) {
        choisie = decouper(t.data(), t.size());
        return Suite::ligne;
      }
    }
    if (g107() && signataires.empty() && !amc.empty()) {
      amc.clear();
      titre += " (2)";
      regroupements = false;
      continue;
    }
    break;
  }
  if (annuaire_repondu) {
    if (!aiguillage.empty()) ecrire_aiguillage();
    // The directory gives no treatment indicator, so "32" is used when the support has none, and
    // 109.4 is brought in line.
    if (indicateur.empty()) {
      indicateur = "32";
      if (g109()) b.ecrire(kAMC, 4, indicateur);
    }
    return Suite::completude;
  }
  // Before the refusal on purpose: with OCT the part is kept even when no convention is found.
  if (oct) return Suite::completude;
  refuser("Erreur mutuelle ou complémentaire: aucune convention trouvée\nVérifiez le triplet: "
          "numéro d'AMC, type de convention et critère secondaire"_w1252.c_str(),
          "Recherche dans la table des conventions");
  return Suite::refus;
}

bool aiguillage_valide(std::string_view c) { return c == "4" || c == "8" || c == "M" || c == "R"; }

// Step 11: the chosen convention row.
bool Determination::appliquer_convention(const Ligne& l) {
  const std::string n = neant();
  auto col = [&](std::size_t i, bool etendu = false) -> std::optional<std::string> {
    // Code-like columns are put through the filter before comparison; type, criterion and organism
    // (3, 4 and 13) are read raw and compared with the accented mark.
    std::optional<std::string> v = l.colonne(i);
    if (v && (i == 8 || i == 9 || i == 10 || i == 11 || i == 14 || i == 15 || i == 16))
      v = Chaine_FiltreeMajuscules(*v, etendu);
    return v;
  };
  // A missing column 10 counts like any value other than "0".
  const bool attestation = col(10).value_or("") != "0";
  // When true, the table takes precedence over the support for the ZUV code, the indicator and,
  // outside third party payment, the addressing. A support of kind '4' keeps its own values.
  const bool reprise = attestation && nature != '4';
  // "Néant" clears the type, an empty or missing column leaves the one found so far, and another
  // value replaces it.
  if (const std::string t = l.colonne(3).value_or(""); t == n)
    types.clear();
  else if (!t.empty())
    types = {cut(t, 3)};
  if (const std::string k = l.colonne(4).value_or(""); k == n) {
    // Single management keeps the criterion built from scheme, fund and centre even if the row
    // states none.
    if (!g107()) criteres.clear();
  } else if (!k.empty()) {
    criteres = {k};
  }
  // A DRE organism already known is kept in separate management but replaced in single management,
  // by column 13 or else by the AMC number.
  if (organisme_dre.empty() || g107()) {
    const std::string o = l.colonne(13).value_or(n);
    if (o != n)
      organisme_dre = cut(o, 10);
    else if (g107() && !amc.empty())
      organisme_dre = cut(amc, 10);
  }
  // Must come before the routing code checks, which are relaxed when ZUV is off.
  if (col(8).value_or("") == "1") ZUV_Actives = 0;

  const std::string flux = "Erreur de constitution d'un flux AMC";
  const std::string hors_jeu = "Erreur : code différent de 4, 8, M ou R"_w1252.c_str();
  const std::optional<std::string> zuv = col(9);
  // With no code in the support, the table's is taken and written back, provided it is one of 4,
  // 8, M or R. If there is none either, the part is refused while ZUV is active.
  if (aiguillage.empty()) {
    if (zuv && *zuv != kNEANT) {
      if (!aiguillage_valide(*zuv))
        return refuser(hors_jeu, "Définition du code aiguillage ZUV en table de conventions"_w1252.c_str());
      aiguillage = *zuv;
      ecrire_aiguillage();
      compte("\nAiguillage ZUV en table des conventions = " + aiguillage);
    }
    if (ZUV_Actives == 1 && aiguillage.empty())
      return refuser("Aiguillage ZUV absent en support, carte ou attestation", flux);
  } else if (zuv) {
    if (*zuv == kNEANT) {
      if (ZUV_Actives == 1)
        return refuser("Aiguillage ZUV absent en table : vous devriez mettre à jour la table des "
                       "conventions"_w1252.c_str(),
                       flux);
    } else {
      if (!aiguillage_valide(*zuv))
        return refuser(hors_jeu, "Définition du code aiguillage ZUV en table de conventions"_w1252.c_str());
      if (!aiguillage_valide(aiguillage))
        return refuser(hors_jeu, "Définition du code aiguillage ZUV en support AMC"_w1252.c_str());
      // Both codes are valid here but differ. The table's replaces the support's with a warning
      // under `reprise`; otherwise the part is refused, since the support's own code must not be
      // overridden.
      if (ZUV_Actives == 1 && *zuv != aiguillage) {
        if (!reprise)
          return refuser("Aiguillage ZUV différent en table : vous devriez mettre à jour la table "
                         "des conventions\n(vous pouvez également abandonner l'envoi de la DRE en "
                         "supprimant la part AMC de cette facture)"_w1252.c_str(),
                         flux);
        aiguillage = *zuv;
        ecrire_aiguillage();
        avertir("Aiguillage ZUV différent en table : celui-ci est pris à la place du code présent "
                "en support"_w1252.c_str(),
                "Avertissement dans la constitution d'un flux AMC");
      }
    }
  }
  if (col(11).value_or("") == "1") f.ecrire(zf::kDrapeaux, zf::champ::kDrapeauxDREAnnulation, "1");
  if (indicateur.empty() || reprise) {
    indicateur = attestation ? "32" : "00";
    if (g109()) b.ecrire(kAMC, 4, indicateur);
  }
  bool depuis_table = tp;
  if (!tp) {
    // The three addressing values go together: if one is missing, the other two are dropped as
    // well, so that an address never mixes the support with the table.
    if (routage.empty() || hote.empty() || domaine.empty()) {
      routage.clear();
      hote.clear();
      domaine.clear();
      depuis_table = true;
    } else {
      depuis_table = reprise;
    }
  }
  if (depuis_table) {
    // A missing routing column leaves the routing as it was, whereas a missing host or domain
    // column empties that value.
    if (const std::optional<std::string> r = col(14)) {
      routage = *r == kNEANT ? std::string() : cut(*r, 2);
      compte("\nRoutage en table des conventions = " + routage);
      if (g109()) b.ecrire(kAMC, 7, routage);
    }
    const std::optional<std::string> h = col(15);
    hote = !h || *h == kNEANT ? std::string() : *h;
    // A host of one or two characters is zero-filled to three, "7" giving "007"; an empty one
    // stays empty so that completude can detect it.
    for (int i = 0; i < 2 && !hote.empty() && hote.size() <= 2; ++i) hote = "0" + hote;
    hote = cut(hote, 3);
    compte("\nIdentifiant d'hote en table des conventions = "_w1252.c_str() + hote);
    if (g109()) b.ecrire(kAMC, 8, hote);
    const std::optional<std::string> d = col(16, true);
    domaine = !d || *d == kNEANT ? std::string() : cut(*d, 20);
    compte("\nDomaine en table des conventions = " + domaine);
    if (g109()) b.ecrire(kAMC, 9, domaine);
  }
  return true;
}

// Step 12: the support's DRE addressing complete.
bool Determination::completude() {
  // Only a separate support sends a DRE with its own address, so single management is not held to
  // these controls.
  if (!periode109()) return true;
  const bool incomplet = routage.empty() || hote.empty() || domaine.empty();
  const std::string dre = "Erreur de constitution d'une DRE";
  if (incomplet && !oct)
    return refuser("Données d'adressage incomplètes : DRE impossible"_w1252.c_str(), dre);
  // An OCT part without address or indicator is kept with "32", but its DRE convention group is
  // removed.
  if (oct && incomplet && indicateur.empty()) {
    indicateur = "32";
    b.ecrire(kAMC, 4, indicateur);
    f.supprimer(zf::kConventionDRE);
  }
  if (indicateur.empty() || indicateur == "00")
    return refuser("Indicateur de traitement non valorisé ou nul : DRE impossible"_w1252.c_str(), dre);
  // Written again because the directory or the convention row may have changed the indicator since
  // indicateur_traitement.
  f.ecrire(zf::kComplementaireDRE, 10, indicateur);
  return true;
}

// Step 13, the zone edits: addressing, the DRE organism and convention data, third party code.
void Determination::ecrire_decision() {
  constexpr int32_t g = zf::kComplementaireDRE;
  f.ecrire(g, 8, routage);
  f.ecrire(g, 11, hote);
  f.ecrire(g, 9, domaine);
  if (EOB_ModeActif() != 0) f.ecrire(g, 13, "TESTAOB");
  const bool p109 = periode109();
  // In these coordinated cases no DRE is sent, so its group goes. The two writes to it further
  // down then do nothing, because ecrire ignores a missing group.
  if (!p109 && (cas == 1 || (cas >= 4 && cas <= 8))) f.supprimer(zf::kConventionDRE);
  // Single management outside third party payment leaves nothing of the complementary part in the
  // invoice.
  if (g107() && !tp) {
    f.supprimer(zf::kConventionDRE);
    f.supprimer(zf::kComplementaireDRE);
    f.supprimer(zf::kComplementaire);
  }
  // An organism that still contains a '?' is a search pattern, not a number, and is written empty.
  f.ecrire(zf::kConventionDRE, 1, organisme_dre.find('?') != std::string::npos ? "" : organisme_dre);

  // "01", speciality, convention code, type, criterion, three blanks, 'A' or 'C'; the value
  // stops at its first missing part.
  std::string donnees = "01";
  const int32_t situation = ReglagesPS_Situation();
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  auto champ_ps = [&](int32_t n) {
    if (KOB_Find_field(zf::carte_ps::kSituation, situation, n, ZonePS.donnees, ZonePS.utilise, &d,
                       &l) == 0)
      return std::string();
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
  };
  const std::string specialite_ps = Chaine_FiltreeMajuscules(champ_ps(14));
  const std::string code_convention = cut(champ_ps(13), 1);
  const std::string type = types.empty() ? std::string() : cut(types[0], 2);
  // Speciality 1, code 1, type SP and criterion AB* give "01" "01" "1" "SP", AB padded to nine,
  // three blanks and 'C': 20 characters. 'A' replaces 'C' when the directory supplied the data.
  if (!specialite_ps.empty()) {
    donnees += a_gauche(specialite_ps, 2, '0');
    if (!code_convention.empty()) {
      donnees += code_convention + type;
      if (type.size() == 2) {
        std::string critere = criteres.empty() ? std::string() : criteres[0];
        // Table patterns do not go into the invoice: a final '*' is removed and each '?' becomes
        // an 'X'.
        if (!critere.empty() && critere.back() == '*') critere.pop_back();
        std::replace(critere.begin(), critere.end(), '?', 'X');
        donnees += a_droite(critere, 9) + "   " + (annuaire_repondu ? 'A' : 'C');
      }
    }
  }
  f.ecrire(zf::kConventionDRE, 2, donnees);

  std::string tiers = f.champ(zf::kTiersPayant, 1);
  // A separate support turns 3 into 2 and 4 into 1. The rule for case 4 comes after it and so only
  // sees a 4 that was not converted.
  if (p109 && (tiers == "3" || tiers == "4")) tiers = tiers == "3" ? "2" : "1";
  if (cas == 4 && tiers == "4") tiers = "3";
  if (tiers != f.champ(zf::kTiersPayant, 1)) f.ecrire(zf::kTiersPayant, 1, tiers);

  // An expired support is marked whatever the securing mode, once the part is kept.
  const bool modes_sans_forcage = type_fse == 'G' || type_fse == 'I' || type_fse == 'M';
  if (expire && (modes_sans_forcage || f.existe(g)))
    f.ecrire(zf::kDrapeaux, zf::champ::kDrapeauxSupportExpire, "D");
}

// Step 13, the forcing letters of the invoice (on the invoice zone in place).
void Determination::forcages() const {
  // Looks at the live invoice, which already holds the decision: ecrire_decision may have removed
  // 1321, and a letter about the complementary part then has no object.
  const bool g1321 = KOB_Struct_exists(zf::kComplementaireDRE, 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
  const char changement = premier(b.champ(kAttestation, 2));
  if (type_fse == 'G' || type_fse == 'I' || type_fse == 'M') return;
  if (cas == 1 || cas == 2) {
    if (changement == 'A' || changement == 'D' || changement == 'M') Facture_NoterForcage('N');
  } else if (g107() && (changement == 'A' || changement == 'M')) {
    Facture_NoterForcage('N');
  } else if (g1321 && changement == 'D') {
    Facture_NoterForcage('D');
  }
  if (g109() && changement == 'D') Facture_NoterLettreForcage('D');
  // An expired support is forced only for kind '4', that is when neither an attestation nor an
  // online state backs it.
  if (expire && g1321 && nature == '4') {
    if (g109())
      Facture_NoterLettreForcage('D');
    else
      Facture_NoterForcage(cas == 1 || cas == 2 ? 'N' : 'D');
  }
}

// Step 13, the beneficiary panel of the main window.
void Determination::panneau() const {
  auto afficher = [](int32_t code, const std::string& v) { AfficherChampPanneau(0, code, v.c_str()); };
  const std::string type = types.empty() ? std::string() : types[0];
  if (g109()) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    std::string adherent;
    // Read from the invoice rather than the support, so the panel shows the member number as it
    // was written, cut or padded to eight characters.
    if (KOB_Find_field(zf::kComplementaireDRE, 1, 3, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0)
      adherent.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
    afficher(kPanneauAdherent, adherent);
    if (const std::string id = b.champ(kAttestation, 4); !id.empty()) afficher(kPanneauIdAssure, id);
    afficher(kPanneauNumero, amc);
  } else {
    afficher(kPanneauNumero, mutuelle);
  }
  afficher(kPanneauType, type);
  afficher(kPanneauIndicateur, indicateur);
  afficher(kPanneauAiguillage, aiguillage);
  if (g109()) {
    afficher(kPanneauRoutage, routage);
    afficher(kPanneauHote, hote);
    afficher(kPanneauDomaine, domaine);
  } else {
    // Cleared explicitly so that the routing of a separate support shown earlier does not remain.
    afficher(kPanneauRoutage, "");
    if (b.present(kMutuelle, 2)) afficher(kPanneauGaranties, cut(b.champ(kMutuelle, 2), 8));
  }
}

}  // namespace

ServicesAnnuaireAMC AnnuaireAMC_DefinirServices(const ServicesAnnuaireAMC& services) {
  return annuaire().installer(services);
}

// 0 when OCT is off, else a combination of bits. DeterminerAMC tests bit 4, which only 'E' (4) and
// 'C' (6) carry; an unknown or missing letter gives 1.
int32_t TypeOCT() {
  if (Ini_LireOuiNon("Fichiers", "OCT", 0, profil()) == 0) return 0;
  switch (premier(majuscules(Ini_LireCle("Fichiers", "Type_OCT", "", profil(), 4)))) {
    case 'C': return 6;
    case 'E': return 4;
    case 'U': return 2;
    default: return 1;
  }
}

int32_t DeterminerAMC(int64_t contexte, int32_t rang, char tp_amc, uint64_t drapeaux) {
  ZoneGroupes& facture = ZoneFacture;
  ZoneGroupes& droits = ZoneDroitsPatient;
  // The copies below read the whole capacity of both zones, so a missing buffer or a used length
  // beyond it stops here, before any message or change.
  if (facture.donnees == nullptr || droits.donnees == nullptr || facture.utilise > facture.capacite ||
      droits.utilise > droits.capacite)
    return 0;
  // Only a capital 'O' means third party payment; any other letter is taken as outside it.
  Determination d(
      contexte, rang, tp_amc == 'O', drapeaux,
      EditionBloc{rang, std::vector<uint8_t>(droits.donnees, droits.donnees + droits.capacite),
                  droits.utilise},
      EditionFacture{std::vector<uint8_t>(facture.donnees, facture.donnees + facture.capacite),
                     facture.utilise});
  // Set before the first step, because group 1321, the table search and completude all depend on
  // it.
  d.oct = (TypeOCT() & 0x4) != 0;

  // The zones take what was written, up to a refusal too; an edit that did not fit leaves both
  // as they were.
  auto garder = [&](bool reussi) {
    if (!d.b.place || !d.f.place) {
      KOB_Err_Message(contexte, "Zone pleine : part complémentaire non définie"_w1252.c_str(),
                      "Mutuelle ou complémentaire impossible"_w1252.c_str(), kDrapeauErreur);
      return 0;
    }
    // The copy has the size of the live zone, so the used length always fits back. Only that part
    // is copied, and the bytes behind it keep their old content.
    std::memcpy(droits.donnees, d.b.zone.data(), static_cast<std::size_t>(d.b.utilise));
    droits.utilise = d.b.utilise;
    std::memcpy(facture.donnees, d.f.zone.data(), static_cast<std::size_t>(d.f.utilise));
    facture.utilise = d.f.utilise;
    return reussi ? 1 : 0;
  };

  d.noms_tables();
  // A refusal still goes through garder: what the earlier steps changed, such as a support
  // converted to single management, is kept while the result is 0.
  if (!d.numeros() || !d.preliminaires() || !d.choisir_cas()) return garder(false);
  d.support_expire();
  d.groupe_1321();
  d.criteres_support();
  d.indicateur_traitement();
  if (!d.consulter_annuaire()) return garder(false);
  std::optional<Ligne> ligne;
  const Determination::Suite suite = d.rechercher_tables(ligne);
  if (suite == Determination::Suite::refus) return garder(false);
  if (suite == Determination::Suite::ligne && !d.appliquer_convention(*ligne)) return garder(false);
  if (!d.completude()) return garder(false);
  d.ecrire_decision();
  // The zones must be in place before the next two calls, which read the live invoice; a zone
  // without room ends here without forcing letter or panel.
  if (garder(true) == 0) return 0;
  d.forcages();
  d.panneau();
  return 1;
}
