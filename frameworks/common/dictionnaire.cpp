// The data dictionary (TGROUPE, TCHAMP, TVALEUR of tablebin.smc) and the format control of
// zones against it.
#include "dictionnaire.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "allocation.h"
#include "fichier_binaire.h"
#include "statuts.h"
#include "texte_date.h"
#include "trace_front.h"
#include "zone_memoire.h"

namespace {

using mc::Statut;

using mc::kCategorie;
using mc::kNiveauDebug;
using mc::kNiveauErreur;
constexpr int kModuleDictionnaire = 7;
constexpr int kModuleFormat = 2;

// Lets a unique_ptr give memory back to the library's own allocator instead of calling delete.
// unique_ptr does not call it for a null pointer.
struct LibererMc {
  void operator()(char* p) const { MC_Liberer(p); }
};
using Valeur = std::unique_ptr<char, LibererMc>;

// The three tables, each with whether it is loaded (a loaded table may hold 0 rows).
struct Dictionnaire {
  std::vector<GroupeDictionnaire> g_stTabGrp;
  std::vector<ChampDictionnaire> g_stTabChp;
  std::vector<Valeur> g_cTabVal;
  bool grp_charge = false;
  bool chp_charge = false;
  bool val_charge = false;
};

// One instance for the process, built at first use. The helpers below return pointers and spans
// into its vectors; a later load or removal invalidates them, so they must not be kept beyond the
// current call.
Dictionnaire& dictionnaire() {
  static Dictionnaire d;
  return d;
}

// Reads ulNombre rows with `lire_ligne` into `table`, which is emptied first. Rows are added
// as they are read: the count in the header is not trusted to size anything, a count larger
// than the file simply ends in the reader's end-of-file status.
template <typename Ligne, typename Lecteur>
Statut charger(std::vector<Ligne>& table, bool& charge, uint32_t ulNombre, Lecteur lire_ligne) {
  // clear() alone keeps the capacity; shrink_to_fit() asks for the memory of the previous table to
  // be given back before the new rows arrive.
  table.clear();
  table.shrink_to_fit();
  // Set before the first row is read, so a load that fails halfway still counts as loaded and
  // usSupprTables reports it as freed.
  charge = true;
  try {
    for (uint32_t i = 0; i < ulNombre; ++i) {
      Ligne ligne{};
      // The row being read when a failure occurs is dropped; the complete rows before it stay in
      // the table.
      if (Statut s = lire_ligne(ligne); s != mc::MC_OK) return s;
      table.push_back(std::move(ligne));
    }
  } catch (const std::bad_alloc&) {
    return mc::MC_ERR_MEMOIRE;
  }
  return mc::MC_OK;
}

template <typename Ligne>
uint16_t supprimer(std::vector<Ligne>& table, bool& charge) {
  // Taken before the flag is cleared. The result follows the flag and not the number of rows: a
  // table loaded with 0 rows gives 0, and a second removal gives 1.
  const bool etait_charge = charge;
  table.clear();
  table.shrink_to_fit();
  charge = false;
  return etait_charge ? 0 : 1;
}

// Scans in table order, so the first row wins if an identifier occurs twice. Null when the
// identifier is absent or the dictionary is empty.
const GroupeDictionnaire* trouver_groupe(uint16_t identifiant) {
  for (const auto& g : dictionnaire().g_stTabGrp)
    if (g.IdentifiantGroupe == identifiant) return &g;
  return nullptr;
}

// The group's field rows, or nothing when they lie beyond TCHAMP.
std::optional<std::span<const ChampDictionnaire>> champs_du_groupe(const GroupeDictionnaire& g) {
  const auto& champs = dictionnaire().g_stTabChp;
  // The end may equal the table size: with 5 field rows, PremierChamp 3 and NbChamps 2 pass, while
  // NbChamps 3 does not. A group with no fields yields an empty span, which callers must tell
  // apart from nothing.
  if (std::size_t{g.PremierChamp} + g.NbChamps > champs.size()) return std::nullopt;
  return std::span<const ChampDictionnaire>(champs).subspan(g.PremierChamp, g.NbChamps);
}

// The field's k-th allowed value (from 0), or null when it lies beyond TVALEUR.
const char* valeur_autorisee(const ChampDictionnaire& champ, std::size_t k) {
  const auto& valeurs = dictionnaire().g_cTabVal;
  // The field's own count is checked first; otherwise an index could land on a TVALEUR row that
  // exists but belongs to another field.
  if (k >= champ.NbValeurs) return nullptr;
  const std::size_t index = std::size_t{champ.PremiereValeur} + k;
  return index < valeurs.size() ? valeurs[index].get() : nullptr;
}

// Hands the status back unchanged, so callers can trace and return in one statement. Any status
// other than MC_OK is traced at the error level.
Statut tracer_sortie(int module, const char* fonction, Statut statut) {
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, module, statut == mc::MC_OK ? kNiveauDebug : kNiveauErreur,
                   "%s << OUT Code retour = 0x%04x", fonction, statut);
  return statut;
}

// Copies `n` elements into a new MC_Allouer array (null for none).
template <typename T>
Statut copier_mc(const T* source, std::size_t n, T** destination) {
  *destination = nullptr;
  // No elements is a success with a null array, so a caller must go by the number and not take
  // null for a failure.
  if (n == 0) return mc::MC_OK;
  auto* bloc = static_cast<T*>(MC_Allouer(n * sizeof(T)));
  if (bloc == nullptr) return mc::MC_ERR_MEMOIRE;
  // A byte copy, so T has to be trivially copyable, as the identifiers, the field rows and the
  // characters copied here are.
  std::memcpy(bloc, source, n * sizeof(T));
  *destination = bloc;
  return mc::MC_OK;
}

}  // namespace

// The order of the reads is the row layout in the file, and each read depends on the one before
// having succeeded, so the first failure is the status returned. The announced size is not used.
uint16_t usInitTabGroupe(uint16_t usNumFichier, uint32_t /*ulTaille*/, uint32_t ulNombre) {
  auto& d = dictionnaire();
  return charger(d.g_stTabGrp, d.grp_charge, ulNombre, [usNumFichier](GroupeDictionnaire& g) {
    Statut s = MC_usLireUnsignedShort(usNumFichier, &g.IdentifiantGroupe);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &g.PremierChamp);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &g.NbChamps);
    return s;
  });
}

uint16_t usInitTabChamp(uint16_t usNumFichier, uint32_t /*ulTaille*/, uint32_t ulNombre) {
  auto& d = dictionnaire();
  return charger(d.g_stTabChp, d.chp_charge, ulNombre, [usNumFichier](ChampDictionnaire& c) {
    // Read through a local because the reader fills a uint8_t while the row keeps a char. The copy
    // below also runs after a failed read, but charger then discards the row.
    uint8_t format = 0;
    Statut s = MC_usLireSignedLong(usNumFichier, &c.Presence);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &c.LongueurMin);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &c.LongueurMax);
    if (s == mc::MC_OK) s = MC_usLireUnsignedChar(usNumFichier, &format);
    if (s == mc::MC_OK) s = MC_usLireSignedLong(usNumFichier, &c.Complement);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &c.PremiereValeur);
    if (s == mc::MC_OK) s = MC_usLireUnsignedShort(usNumFichier, &c.NbValeurs);
    c.FormatControle = static_cast<char>(format);
    return s;
  });
}

uint16_t usInitTabValeur(uint16_t usNumFichier, uint32_t /*ulTaille*/, uint32_t ulNombre) {
  auto& d = dictionnaire();
  return charger(d.g_cTabVal, d.val_charge, ulNombre, [usNumFichier](Valeur& v) {
    char* texte = nullptr;
    const Statut s = MC_usLireChaineVariable(usNumFichier, &texte);
    // Ownership is taken before the status is returned, so a string handed over together with a
    // failure is freed with the discarded row.
    v.reset(texte);
    return s;
  });
}

uint16_t usSupprTabGroupe() {
  auto& d = dictionnaire();
  return supprimer(d.g_stTabGrp, d.grp_charge);
}

uint16_t usSupprTabChamp() {
  auto& d = dictionnaire();
  return supprimer(d.g_stTabChp, d.chp_charge);
}

uint16_t usSupprTabValeur() {
  auto& d = dictionnaire();
  return supprimer(d.g_cTabVal, d.val_charge);
}

uint16_t usSupprTables() {
  // The three removals are run separately before their results are combined: chained with && they
  // would stop at the first table that was not loaded and leave the others in memory.
  const uint16_t g = usSupprTabGroupe();
  const uint16_t c = usSupprTabChamp();
  const uint16_t v = usSupprTabValeur();
  return (g == 0 && c == 0 && v == 0) ? 0 : 1;
}

uint16_t MC_usDonnerListeGroupes(uint16_t** ppusGroupes, uint16_t* pusNombre) {
  constexpr const char* kNom = "MC_usDonnerListeGroupes";
  if (ppusGroupes == nullptr || pusNombre == nullptr)
    return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_MEMOIRE);
  const auto& groupes = dictionnaire().g_stTabGrp;
  std::vector<uint16_t> identifiants;
  identifiants.reserve(groupes.size());
  for (const auto& g : groupes) identifiants.push_back(g.IdentifiantGroupe);
  *pusNombre = 0;
  const Statut s = copier_mc(identifiants.data(), identifiants.size(), ppusGroupes);
  // Set only once the array exists, so a failed allocation leaves a null array and the number 0
  // together.
  if (s == mc::MC_OK) *pusNombre = static_cast<uint16_t>(identifiants.size());
  return tracer_sortie(kModuleDictionnaire, kNom, s);
}

uint16_t MC_usDonnerInformationChamp(uint16_t usIdentifiantGroupe, ChampDictionnaire** ppsChamps,
                                     uint16_t* pusNombre) {
  constexpr const char* kNom = "MC_usDonnerInformationChamp";
  if (ppsChamps == nullptr || pusNombre == nullptr)
    return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_MEMOIRE);
  *ppsChamps = nullptr;
  *pusNombre = 0;
  const GroupeDictionnaire* groupe = trouver_groupe(usIdentifiantGroupe);
  // An unknown group and a group whose rows lie beyond TCHAMP both end up as nothing here, and
  // therefore give the same status.
  const auto champs = groupe != nullptr ? champs_du_groupe(*groupe) : std::nullopt;
  if (!champs) {
    if (bActivationTrace)
      MC_TraceEcrire(kCategorie, kModuleDictionnaire, kNiveauErreur,
                     "MC_usDonnerInformationChamp=ERREUR GROUPE CHAMP ABSENT ");
    return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_FIN);
  }
  const Statut s = copier_mc(champs->data(), champs->size(), ppsChamps);
  if (s == mc::MC_OK) *pusNombre = static_cast<uint16_t>(champs->size());
  return tracer_sortie(kModuleDictionnaire, kNom, s);
}

uint16_t MC_usDonnerChampValeur(uint16_t usIdentifiantGroupe, uint8_t ucChamp, uint8_t ucValeur,
                                char** ppcValeur) {
  constexpr const char* kNom = "MC_usDonnerChampValeur";
  if (ppcValeur == nullptr) return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_MEMOIRE);
  *ppcValeur = nullptr;
  const GroupeDictionnaire* groupe = trouver_groupe(usIdentifiantGroupe);
  const auto champs = groupe != nullptr ? champs_du_groupe(*groupe) : std::nullopt;
  // The zero checks must come before the subtractions below, and `champs` must be tested before
  // its size is asked for.
  if (!champs || ucChamp == 0 || ucValeur == 0 || ucChamp > champs->size())
    return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_FIN);
  // Numbers are from 1 outside and from 0 inside: field 1, value 2 reads the TVALEUR row
  // PremiereValeur + 1.
  const char* valeur = valeur_autorisee((*champs)[ucChamp - 1u], ucValeur - 1u);
  if (valeur == nullptr) return tracer_sortie(kModuleDictionnaire, kNom, mc::MC_ERR_FIN);
  return tracer_sortie(kModuleDictionnaire, kNom,
                       copier_mc(valeur, std::strlen(valeur) + 1, ppcValeur));
}

namespace {

// Where the check of one field ended.
enum class Verdict { accepte, refuse, valeur_illisible };

// Steps 2 to 5 of the check of one field value against its description.
Verdict controler_champ(const ChampDictionnaire& champ, const uint8_t* octets, size_t longueur) {
  const auto* valeur = reinterpret_cast<const char*>(octets);
  uint64_t significative = 0;
  // The format is judged first and also yields the significant length, which the bounds below use
  // instead of `longueur`: under format A, "AB " counts as 2.
  if (!bChaineCtrlFormat(valeur, longueur, champ.FormatControle, &significative))
    return Verdict::refuse;
  // An empty value is settled here and reaches neither the bounds nor the allowed values. An
  // optional field with a minimum of 3 thus accepts "" but refuses "ab".
  if (significative == 0)
    return champ.LongueurMin != 0 && champ.Presence == 1 ? Verdict::refuse : Verdict::accepte;
  // Both bounds are inclusive: with 2 and 4, lengths 2, 3 and 4 pass. A maximum of 0 means no
  // upper bound.
  if (significative < champ.LongueurMin ||
      (champ.LongueurMax != 0 && significative > champ.LongueurMax))
    return Verdict::refuse;
  if (champ.NbValeurs == 0) return Verdict::accepte;

  // The value reduced by its format ('N' keeps its leading zeros) must equal one of the
  // allowed values, without regard to case.
  char* reduite = nullptr;
  uint64_t longueur_reduite = 0;
  MC_bReduireChaineCtrl(valeur, &reduite, longueur, champ.FormatControle, &longueur_reduite);
  // Frees the reduced string on each of the return paths below.
  const std::unique_ptr<char, LibererMc> garde(reduite);
  if (reduite == nullptr) return Verdict::refuse;
  for (std::size_t k = 0; k < champ.NbValeurs; ++k) {
    const char* autorisee = valeur_autorisee(champ, k);
    // A row beyond TVALEUR is a fault of the dictionary and not of the value, hence its own
    // verdict. It shows only when no earlier allowed value has matched.
    if (autorisee == nullptr) return Verdict::valeur_illisible;
    if (MC_bCompareChaine(reduite, autorisee)) return Verdict::accepte;
  }
  return Verdict::refuse;
}

}  // namespace

uint16_t MC_usControlerFormatZoneMemoire(uint16_t usNumeroZone) {
  constexpr const char* kNom = "MC_usControlerFormatZoneMemoire";
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, kModuleFormat, kNiveauDebug, "%s >> IN zone %u", kNom,
                   unsigned{usNumeroZone});
  if (Statut s = MC_usControlerSyntaxeZoneMemoire(usNumeroZone); s != mc::MC_OK)
    return tracer_sortie(kModuleFormat, kNom, s);
  // The walk has to begin at the first group wherever the cursor stood before.
  MC_usPositionnerDebut(usNumeroZone);

  // A fault found inside a group puts the zone back at its start.
  auto au_debut = [usNumeroZone](Statut s) {
    MC_usPositionnerDebut(usNumeroZone);
    return tracer_sortie(kModuleFormat, kNom, s);
  };

  // Counts the groups already passed, so it is 0 while the first is checked: an unknown second
  // group gives 0xA001 + 1 = 0xA002.
  uint16_t rang_groupe = 0;  // n
  // Sums the described fields of the groups already passed. After a group of 3 fields, a fault in
  // the second field of the next one gives 0x9000 + 3 + 2 = 0x9005.
  uint16_t champs_avant = 0;  // S
  for (;;) {
    uint16_t identifiant = 0;
    const Statut s = MC_usAvancerGroupeSuivant(usNumeroZone, 1, 1, &identifiant);
    // The normal way out: no group is left and none was at fault. The zone is put back at its
    // start for the next reader.
    if (s == mc::MC_ERR_FIN) return au_debut(mc::MC_OK);
    if (s != mc::MC_OK) return tracer_sortie(kModuleFormat, kNom, s);

    const GroupeDictionnaire* groupe = trouver_groupe(identifiant);
    const auto champs = groupe != nullptr ? champs_du_groupe(*groupe) : std::nullopt;
    if (!champs) {
      if (bActivationTrace)
        MC_TraceEcrire(kCategorie, kModuleFormat, kNiveauErreur, "ERREUR groupe inconnu = 0x%d",
                       identifiant);
      // Returns without going back to the start, so the cursor stays on the group that could not
      // be found.
      return tracer_sortie(kModuleFormat, kNom,
                           static_cast<Statut>(mc::MC_FORMAT_GROUPE_INCONNU + rang_groupe));
    }

    // A group described without fields accepts whatever it holds: its fields are not read and its
    // end is not checked.
    if (!champs->empty()) {
      uint16_t numero = 0;  // f
      for (const ChampDictionnaire& champ : *champs) {
        ++numero;
        uint16_t rang = 0;
        uint8_t* valeur = nullptr;
        size_t longueur = 0;
        // The description leads the walk, so a failure to advance means the zone's group holds
        // fewer fields than described.
        if (MC_usAvancerChampSuivant(usNumeroZone, 1, &rang, &valeur, &longueur) != mc::MC_OK)
          return au_debut(static_cast<Statut>(mc::MC_FORMAT_NOMBRE_CHAMPS + rang_groupe));
        const auto statut_champ = static_cast<Statut>(mc::MC_FORMAT_CHAMP + champs_avant + numero);
        switch (controler_champ(champ, valeur, longueur)) {
          case Verdict::accepte: break;
          case Verdict::refuse:
            if (bActivationTrace)
              MC_TraceEcrire(kCategorie, kModuleFormat, kNiveauErreur,
                             "ERREUR valeur de champ, usResultat= 0x%04x", statut_champ);
            return au_debut(statut_champ);
          case Verdict::valeur_illisible:
            // Reported like an unknown group, and the cursor is likewise left where it is, since
            // the description is what could not be read.
            return tracer_sortie(kModuleFormat, kNom,
                                 static_cast<Statut>(mc::MC_FORMAT_GROUPE_INCONNU + rang_groupe));
        }
      }
      int fin_groupe = 1;
      MC_usFinGroupe(usNumeroZone, &fin_groupe);
      // With the described fields consumed the group must be finished; a fourth field in a first
      // group described with 3 gives 0xA801.
      if (!fin_groupe)
        return au_debut(static_cast<Statut>(mc::MC_FORMAT_NOMBRE_CHAMPS + rang_groupe));
    }
    // Adds the described number, so a group described without fields shifts no later rank, however
    // many fields the zone holds in it.
    champs_avant = static_cast<uint16_t>(champs_avant + champs->size());
    ++rang_groupe;
  }
}
