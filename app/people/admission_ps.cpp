/*
 * Decides whether the practitioner chosen on a card may bill here, and prepares his folders and
 * tables. The admission reads the speciality code from the card's zone, then runs a class check
 * and a profession check that share one Verdict, whose refusal flag is the result. The folder step
 * merges the received parameter files first, then creates and registers the working directories.
 * The table step copies generic tables under a name that starts with the practitioner's
 * identifier. Both preparation steps read the main profile, so the practitioner's keys must be in
 * it before they run.
 */
#include "admission_ps.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fichiers_memoire.h"
#include "installation.h"
#include "profils.h"
#include "ressources.h"
#include "services_pont.h"
#include "specialites.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kSorteAvertissement = 2;
constexpr uint64_t kBitLirePS = 0x2;  // interaction bit of a practitioner read by a host

const char* const kTitreUtilisation = "Limitation d'utilisation";
const char* const kTitreAgrement = "Limitation d'agrément"_w1252.c_str();

const char* profil() { return Chemin_ProfilPrincipal(); }

// A null zone, a missing field and a field of length zero all give an empty string, so callers
// only test for emptiness. The bytes are copied by their length and need no terminator.
std::string champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}

// The name is appended without a separator, so the application folder has to end with one.
bool fichier_application(const char* nom) {
  char application[1024];
  Chemin_Application(application, sizeof application);
  return FichierExiste((std::string(application) + nom).c_str()) != 0;
}

// What the refusal and the warnings go through.
struct Verdict {
  int64_t fenetre;
  // Goes to 1 at the first error and is not set back, so a later check cannot undo a refusal. A
  // warning leaves it as it was.
  int32_t refus = 0;
  void erreur(const char* message, const char* titre) {
    KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
    refus = 1;
  }
  void avertissement(const char* message) {
    CapturerSignalement(fenetre, message, "Avertissement", kSorteAvertissement,
                        (Mode_KOB & kBitLirePS) == 0 ? 1 : 0);
  }
};

// One row of the profession check: the codes it covers, its own options (tried in order), its
// family option and the refusal.
struct Profession {
  bool (*couvre)(int32_t k);
  // One of these is enough to admit. An empty list leaves the family option alone to decide.
  std::vector<int32_t> propres;
  int32_t famille;
  const char* message;
};

// Each instance is a plain function with the signature that `couvre` points to: parmi<1, 22, 23>
// is true for 22 and false for 2.
template <int32_t... Codes>
bool parmi(int32_t k) {
  return ((k == Codes) || ...);
}
bool dentaire(int32_t k) { return EstSpecialiteDentaire(k) != 0; }
bool radiologue(int32_t k) { return EstSpecialiteRadiologue(k) != 0; }
// 32 is left out so that it falls through to its own row further down, where option 49 admits it
// as well as 5 and 7.
bool neuro_psychiatre(int32_t k) { return k != 32 && EstSpecialiteNeuroPsychiatrie(k) != 0; }
bool chirurgie(int32_t k) { return parmi<4, 16, 41, 43>(k) || (k >= 46 && k <= 49); }
bool classe_am(int32_t k) { return EstSpecialiteAM(k) != 0; }
bool classe_lb(int32_t k) { return EstSpecialiteLB(k) != 0; }
bool classe_fr(int32_t k) { return EstSpecialiteFR(k) != 0; }
bool classe_ph(int32_t k) { return EstSpecialitePH(k) != 0; }
// The last row's test. It takes 0, the value given to a missing code, and leaves out 98 and 99,
// which the class check settles.
bool prescripteur(int32_t k) { return k != 98 && k != 99; }

// A plain array: clang 14 fails on these accented literals inside a vector's braced list.
std::span<const Profession> professions() {
  // The first row that covers a code decides alone, so the order matters: rows for single codes
  // stand before the class rows, and the widest test comes last. Moving `prescripteur` up would
  // hide the rows below it and change both the options asked and the message shown.
  static const Profession t[]{
      {dentaire, {}, 3, "Spécialité de PS dentiste non admise"_w1252.c_str()},
      {radiologue, {4}, 7, "Spécialité de PS radiologue non admise"_w1252.c_str()},
      {neuro_psychiatre, {5}, 7, "Spécialité de PS neuro-psychiatre non admise"_w1252.c_str()},
      {parmi<1, 22, 23>, {6}, 7, "Spécialité de PS généraliste non admise"_w1252.c_str()},
      {parmi<2, 20>, {37}, 7, "Spécialité de PS réanimation médicale non admise"_w1252.c_str()},
      {parmi<3>, {22}, 7, "Spécialité de PS cardiologue non admise"_w1252.c_str()},
      {chirurgie, {32}, 7, "Spécialité de PS chirurgie non admise"_w1252.c_str()},
      {parmi<5>, {33}, 7, "Spécialité de PS dermatologue non admise"_w1252.c_str()},
      {parmi<7, 70, 77, 79>, {16}, 7,
       "Spécialité de PS gynécologue - obstétrique non admise"_w1252.c_str()},
      {parmi<8>, {17}, 7, "Spécialité de PS spécialiste appareil digestif non admise"_w1252.c_str()},
      {parmi<9>, {27}, 7, "Spécialité de PS médecine interne non admise"_w1252.c_str()},
      {parmi<10>, {34}, 7, "Spécialité de PS neurochirurgie non admise"_w1252.c_str()},
      {parmi<11>, {18}, 7, "Spécialité de PS O.R.L. non admise"_w1252.c_str()},
      {parmi<12>, {19}, 7, "Spécialité de PS pédiatre non admise"_w1252.c_str()},
      {parmi<13>, {35}, 7, "Spécialité de PS pneumologie non admise"_w1252.c_str()},
      {parmi<14>, {36}, 7, "Spécialité de PS rhumatologie non admise"_w1252.c_str()},
      {parmi<15>, {20}, 7, "Spécialité de PS ophtalmologue non admise"_w1252.c_str()},
      {parmi<21>, {46}, 7, "Spécialité de sage-femme non admise"_w1252.c_str()},
      {parmi<24>, {40}, 10, "Spécialité de PS infirmier non admise"_w1252.c_str()},
      {parmi<26>, {47}, 10, "Spécialité de PS kinésithérapeute non admise"_w1252.c_str()},
      {parmi<29>, {30}, 10, "Spécialité de PS orthoptiste non admise"_w1252.c_str()},
      {parmi<31>, {41}, 7, "Spécialité de PS rééducation fonctionnelle non admise"_w1252.c_str()},
      {parmi<32>, {49, 5}, 7, "Spécialité de PS neurologie non admise"_w1252.c_str()},
      {parmi<34>, {38}, 7, "Spécialité de PS gériatrie non admise"_w1252.c_str()},
      {parmi<35>, {39}, 7, "Spécialité de PS néphrologie non admise"_w1252.c_str()},
      {parmi<37>, {29}, 7,
       "Spécialité de PS en anathomo-cyto-pathologie non admise"_w1252.c_str()},
      {parmi<42>, {45}, 7, "Spécialité de PS endocrinologie non admise"_w1252.c_str()},
      {parmi<71>, {28}, 7, "Spécialité de PS en hématologie non admise"_w1252.c_str()},
      {parmi<72>, {21}, 7,
       "Spécialité de PS spécialiste de médecine nucléaire non admise"_w1252.c_str()},
      {parmi<73>, {23}, 7, "Spécialité de PS d'oncologie médicale non admise"_w1252.c_str()},
      {parmi<78>, {51}, 7, "Spécialité de PS génétique médicale non admise"_w1252.c_str()},
      {classe_am, {}, 10, "Spécialité de PS auxiliaires médicaux non admise"_w1252.c_str()},
      {classe_lb, {}, 11, "Spécialité de PS laboratoires de biologie non admise"_w1252.c_str()},
      {classe_fr, {}, 43, "Spécialité de PS fournisseur non admise"_w1252.c_str()},
      {classe_ph, {}, 12, "Spécialité de PS pharmacien non admise"_w1252.c_str()},
      {prescripteur, {}, 7, "Spécialité de PS prescripteur non admise"_w1252.c_str()},
  };
  // The span points into the static table, so it stays valid after the return.
  return t;
}

// Codes of the PR, AM, LB and PH classes can only be refused here for a CPE card. Other codes are
// refused, warned about or let through by the situation's fields and the options.
void controler_classe(Verdict& v, int32_t k, int32_t n, const uint8_t* zone, uint64_t utilise,
                      const OptionsConstruction& options) {
  const bool centre = EstSituationCentreSante(n, zone, utilise) != 0;
  if (EstSpecialitePR(k) || EstSpecialiteAM(k) || EstSpecialiteLB(k) || EstSpecialitePH(k)) {
    const bool cpe = champ(zone, utilise, 1, 1, 1) == "2";
    // The presence of "CS.par" in the application folder marks the workstation as a health
    // centre's; its content is not read here. The refusal needs all three conditions, so the same
    // card passes with a health centre's situation.
    if (cpe && !centre && fichier_application("CS.par"))
      v.erreur("Carte CPE libérale non admise en Centre de Santé"_w1252.c_str(),
               kTitreUtilisation);
    // Leaves before option 42 and the fallback refusals, which concern only codes outside these
    // four classes.
    return;
  }
  if (options(kOptionSansControleClasse) || k == 98) return;
  // From here on the code is neither 98 nor in a known class, and only 99 can escape the refusal.
  // For 99, a filled field 11 is tested first, so a replacement card is refused whatever the
  // billing number says.
  if (k != 99) {
    v.erreur("Spécialité de PS non admise"_w1252.c_str(), kTitreAgrement);
  } else if (!champ(zone, utilise, 2, n, 11).empty()) {
    v.erreur("Carte de remplaçant non paramétrée"_w1252.c_str(), kTitreUtilisation);
  } else if (!centre) {
    const std::string numero = champ(zone, utilise, 2, n, 9);
    // The third character of the billing number tells a supplier: "75212345" has '2' there,
    // "75112345" has '1'. The length test keeps a short or missing number from being read past its
    // end.
    const bool fournisseur = numero.size() >= 3 && numero[2] == '2';
    v.avertissement(fournisseur ? "Carte de fournisseur non paramétrée"_w1252.c_str()
                                : "PS non paramétré"_w1252.c_str());
  } else if (options(kOptionCentreSante)) {
    v.avertissement("PS de Centre de Santé non paramétré"_w1252.c_str());
  } else {
    v.erreur("Spécialité de PS Centre de Santé non admise"_w1252.c_str(), kTitreAgrement);
  }
}

// Admits when the family option or one of the row's own options is set. With code 24 and only
// option 7, the row asks 10 and 40, finds neither and refuses. A code that no row covers passes
// without a message.
void controler_profession(Verdict& v, int32_t k, const OptionsConstruction& options) {
  for (const Profession& p : professions()) {
    if (!p.couvre(k)) continue;
    bool admis = options(p.famille);
    for (int32_t o : p.propres) admis = admis || options(o);
    if (!admis) v.erreur(p.message, kTitreAgrement);
    return;
  }
}

// Removes one character at most: "Params//" keeps one '/'.
std::string sans_final(std::string s, char c) {
  if (!s.empty() && s.back() == c) s.pop_back();
  return s;
}

// The first 8 characters of [PS] `Identifiant`, else of `Identifiant_Compte`.
std::string identifiant_dossiers() {
  // The size 9 leaves room for 8 characters and the terminator, so "751987654" gives "75198765".
  std::string id = Ini_LireCle("PS", "Identifiant", "", profil(), 9);
  if (id.empty()) id = Ini_LireCle("PS", "Identifiant_Compte", "", profil(), 9);
  return id;
}

// The parameters folder holds received settings: the online resources' download unpacks into
// it, and the servers' peers may write its files (all but "Internet.par" whole, any key their
// rule admits). Its files are merged as the installation of received settings merges them:
// never a transport, account, security or folder setting (mail servers, logins, passwords,
// deadlines, [Répertoires]), and into the main profile only the practitioner's, invoice's and
// display settings. A peer that could set these would send the practice's mail and data, with
// its account, wherever it chose.
void fusionner_parametres(const std::string& dossier) {
  static const char* const kFichiers[] = {"Internet.par", "CodPS.par", "Imprim.par", "ER.par",
                                          "FR.par",       "RP.par",    "CS.par"};
  thelvane::installation::fusionner_recu(profil(), dossier + "/Params.par", true);
  // Each file goes into the working file of the same name, whereas "Params.par" above goes into
  // the main profile and passes true for it.
  for (const char* f : kFichiers)
    thelvane::installation::fusionner_recu(Chemin_DossierProfil(f), dossier + "/" + f, false);
}

}  // namespace

bool OptionConstruction(int32_t option) { return Ressource_Existe(option) != 0; }

// Used for names that become part of a path. Separators, underscores and accented letters are
// refused, and so is ".." anywhere: "0.1234" passes, "0/1234" and "0..1" do not.
bool NomPraticienSur(const std::string& nom) {
  if (nom.empty() || nom.find("..") != std::string::npos) return false;
  for (const char c : nom) {
    const auto u = static_cast<unsigned char>(c);
    const bool permis = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                        (u >= '0' && u <= '9') || u == ' ' || u == '.' || u == '-';
    if (!permis) return false;
  }
  return true;
}

int32_t VerifierAdmissionPS(int64_t fenetre, int32_t n, const uint8_t* zone, uint64_t utilise,
                            const OptionsConstruction& options) {
  int64_t k = 0;
  // An absent or unreadable code counts as 0. The class check refuses 0 unless option 42 is set,
  // and the profession check then asks it for option 7.
  if (zone == nullptr || KOB_Get_field_int(2, n, 14, zone, utilise, &k) == 0) k = 0;
  Verdict v{fenetre};
  controler_classe(v, static_cast<int32_t>(k), n, zone, utilise, options);
  // Runs even after a refusal by the class check, so one card can report two errors.
  controler_profession(v, static_cast<int32_t>(k), options);
  return v.refus;
}

void PreparerRepertoiresPS(const OptionsConstruction& options) {
  if (!options(kOptionDossiersParPraticien)) return;
  // Read before the merges, which may write [PS] keys into the main profile.
  const std::string id = identifiant_dossiers();
  // The identifier names a folder: a practitioner's number that is not a plain name gets none.
  const bool id_sur = NomPraticienSur(id);
  char application[1024];
  Chemin_Application(application, sizeof application);
  // The final '/' goes first so that a '#' before it becomes the last character, which is what the
  // test further down looks at.
  const std::string parametres = sans_final(
      Ini_LireCle(Ini_SectionRepertoires(), "Paramètres"_w1252.c_str(),
                  (std::string(application) + "Params").c_str(), profil()),
      '/');
  // Both "X/Params/#" and "X/Params#" give the common folder "X/Params".
  const std::string commun = sans_final(sans_final(parametres, '#'), '/');
  if (RepertoireExiste(commun.c_str())) fusionner_parametres(commun);
  if (!parametres.empty() && parametres.back() == '#' && id_sur) {
    // The identifier takes the place of '#': "X/Params/#" gives "X/Params/75198765", while
    // "X/Params#" gives the sibling "X/Params75198765".
    const std::string propre = sans_final(parametres, '#') + id;
    if (!RepertoireExiste(propre.c_str())) CreerRepertoireChemin(propre.c_str());
    fusionner_parametres(propre);
  }
  // The working directories read again with the practitioner's identifier in place of '#'.
  for (const char* cle : {"OB", "Types", "FSE", "Lots", "Fichiers", "ARL"}) {
    char dossier[1024];
    Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
    // A key that yields no directory is skipped, and nothing is registered for it.
    if (dossier[0] == '\0') continue;
    if (!RepertoireExiste(dossier)) CreerRepertoireChemin(dossier);
    RepertoireCharge_Definir(cle, dossier);
  }
}

std::string IdentifiantTablesPS() {
  const std::string numero = Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", profil(), 32);
  std::string id;
  // A '0' in third place marks a health centre, which is named by its ADELI number. "0/1234"
  // becomes "0.1234", since a '/' would split the file name.
  if (numero.size() >= 3 && numero[2] == '0') {
    id = Ini_LireCle("PS", "ADELI", "", profil(), 32);
    for (char& c : id)
      if (c == '/') c = '.';
  } else {
    id = Ini_LireCle("PS", "Identifiant", "", profil(), 9);
  }
  // Checked after the replacement: "0../x" has become "0...x", which still holds ".." and gives an
  // empty identifier.
  return NomPraticienSur(id) ? id : std::string();
}

void PreparerTablesAMCPS() {
  // A group practice gets no tables per practitioner, so this stops before an identifier is looked
  // for.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil()) != 0) return;
  const std::string id = IdentifiantTablesPS();
  if (id.empty()) return;
  struct Table {
    const char* cle;
    const char* nom;
  };
  static constexpr Table kTables[] = {{"Tables", "Convention.tab"},
                                      {"Tables", "Regroup.tab"},
                                      {"Tables", "Correspond.tab"},
                                      {"Certificats", "EmetConf.tab"}};
  for (const Table& t : kTables) {
    char dossier[1024];
    Chemin_RepertoireTravail(t.cle, dossier, sizeof dossier);
    const std::string base = dossier;
    const std::string source = base + "/" + t.nom;
    const std::string cible = base + "/" + id + "_" + t.nom;
    // The name holds the identifier, so the target is also checked to stay under its own directory
    // before the file system is touched.
    if (!thelvane::runtime::chemin_sous(base, cible)) continue;
    // A table that already exists is kept, with whatever the practitioner changed in it. A missing
    // generic table is passed over and the others are still tried.
    if (FichierExiste(cible.c_str()) || !FichierExiste(source.c_str())) continue;
    thelvane::runtime::copier_fichier(source.c_str(), cible.c_str());
  }
}
