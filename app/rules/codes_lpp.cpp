#include "codes_lpp.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "classes_actes.h"
#include "cloture_facture.h"
#include "commandes_facture.h"
#include "convention_caisse.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "prix_unitaire.h"
#include "requetes_vod.h"
#include "saisie_actes.h"
#include "simulation.h"
#include "specialite_executant.h"
#include "tables_dentaires.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

constexpr ClasseActes kTablprod{
    "Tablprod",
    "AAD-AAR-ARO-COR-DVO-GLU-LEN-LUN-MAC-MAD-OPC-OPM-OP1-OP2-OP3-OP4-OP5-OP6-OPT-ORP-PA-PAN-PAU-"
    "PDM-PEX-PII-POC-VEH-VER"};
constexpr ClasseActes kTabcodlp{"Tabcodlp", "OPM-OP1-OP2-OP3-OP4-OP5-OP6"};
constexpr ClasseActes kTabcodop{"Tabcodop", "LEN-LUN-OPM-OP1-OP2-OP3-OP4-OP5-OP6-OPT-VER"};
constexpr ClasseActes kTabcodau{"Tabcodau", "PAU"};
constexpr ClasseActes kLppderog{"Lppderog", ""};

// Field numbers start at 1 and the vectors built from them at 0, hence the `- 1` at each index of
// `ligne`.
constexpr int32_t kChampsLPP = 11, kChampsLPPComplement = 3;
// Fields of the act line 1610 read and written here.
constexpr int32_t kChampHonoraires = 6, kChampQuantite = 9, kChampNombreLPP = 10,
                  kChampMontantAMO = 14;
// Fields of a detail line 1730.
constexpr int32_t kLPPCode = 2, kLPPType = 3, kLPPDebut = 5, kLPPFin = 6, kLPPTarif = 7,
                  kLPPQuantite = 8, kLPPMontant = 9, kLPPTotalTarif = 10, kLPPTotalMontant = 11;
constexpr int32_t kItemsLPPMax = 10;
constexpr std::size_t kLongueurCode = 7;
constexpr int32_t kColonneTarif = 2, kColonneDebut = 5, kColonneMontantComplementaire = 7;
constexpr uint64_t kTailleCellule = 64;
constexpr int32_t kDrapeauErreur = 8;
// Extra items of an LPP item.
enum Extra : std::size_t { kType = 0, kDebut, kFin, kQuantite, kMontant, kSupplement };
// The extra items a later item of an act must give, its unit amount among them.
constexpr std::size_t kExtrasItemSuivant = 5;

// The quantity of the act whose first item was added, kept for its following items.
struct EtatLPP {
  // Cannot be read again from the zone for a later item: adding the first one sets the act's
  // quantity field to 1.
  int64_t quantite = 0;
};
// One state for the whole process, without a lock; the first item of another act overwrites it.
EtatLPP& etat() {
  static EtatLPP e;
  return e;
}

// The whole text has to be one decimal integer: "-12" reads, while "", "+5", " 5", "12a" and a
// value beyond 64 bits give none.
std::optional<int64_t> entier(std::string_view t) {
  int64_t n = 0;
  const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || err != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return n;
}

// An amount in euros ("12,50" or "12.50") as hundredths, nearest, halves up; none when the text
// is not a number or is beyond a billion euros.
std::optional<int64_t> centimes(std::string texte) {
  for (char& c : texte)
    if (c == ',') c = '.';
  if (texte.empty()) return std::nullopt;
  char* fin = nullptr;
  const double v = std::strtod(texte.c_str(), &fin);
  // Text left after the number, as in "12,50x", is refused, and so are "nan" and "inf", which
  // strtod accepts. The bound keeps the product by 100 far inside the 64-bit range. "12,50" gives
  // 1250.
  if (fin != texte.c_str() + texte.size() || !std::isfinite(v) || std::fabs(v) > 1e9)
    return std::nullopt;
  return ArrondiEntier(v * 100.0);
}

// a x b, saturated to the 64-bit range.
int64_t produit(int64_t a, int64_t b) {
  // An overflow implies that neither operand is 0, so comparing their signs is enough to choose
  // the end of the range.
  int64_t p = 0;
  if (!__builtin_mul_overflow(a, b, &p)) return p;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

// The value is copied, so it stays valid when the zone is edited later. Field number 0 gives none
// without a search.
std::optional<std::string> champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone,
                                 uint64_t longueur) {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  if (n == 0 || KOB_Find_field(g, o, n, zone, longueur, &v, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v), l);
}

// The act's block; false without its act group.
bool bloc(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur, uint64_t* debut,
          uint64_t* fin) {
  return ActeVOD{g, o, zone, longueur}.bloc(debut, fin);
}

// The LPP tariff table of a fund: "Lpp_NNN" when the fund is not 0 and that table exists.

// Column n of the code's line of an LPP table valid at the date, as a number (0 when none).
int64_t colonne_lpp(const std::string& table, const std::string& code, int32_t n, uint64_t date) {
  char cellule[kTailleCellule] = {};
  if (code.empty() || Table_LirePeriode(code.data(), code.size(), n, table.c_str(), cellule,
                                        sizeof cellule, kColonneDebut, date) != 1)
    return 0;
  return entier(cellule).value_or(0);
}

void signaler(int64_t fenetre, const char* message, const char* titre) {
  const std::string m = message, t = titre;
  KOB_Err_Message(fenetre, m.c_str(), t.c_str(), kDrapeauErreur);
}

// An item split into its code part and its extra items.
struct ItemLPP {
  std::string code;
  std::vector<std::string> extras;
  bool sans_code = false;  // "0000000" or an "@" item: no code in the detail line

  const std::string* extra(Extra i) const {
    return i < extras.size() && !extras[i].empty() ? &extras[i] : nullptr;
  }
};

// "1234567\A\\\2\12,50" gives the code 1234567 and the extras "A", "", "", "2", "12,50". Empty
// pieces are kept because the position alone tells what an extra is. An "@" item has no fixed
// length: its code part runs to the first backslash. Otherwise the extras are read only when a
// backslash follows the seventh character.
ItemLPP decouper(const std::string& texte) {
  ItemLPP item;
  std::size_t longueur = kLongueurCode;
  if (texte[0] == '@') {
    const std::size_t p = texte.find('\\');
    longueur = p == std::string::npos ? texte.size() : p;
  }
  item.code = texte.substr(0, longueur);
  item.sans_code = texte[0] == '@' || item.code == "0000000";
  if (longueur + 1 < texte.size() && texte[longueur] == '\\') {
    std::string reste = texte.substr(longueur + 1);
    for (std::size_t debut = 0;;) {
      const std::size_t p = reste.find('\\', debut);
      item.extras.push_back(reste.substr(debut, p == std::string::npos ? std::string::npos : p - debut));
      if (p == std::string::npos) break;
      debut = p + 1;
    }
  }
  return item;
}

// A date of an extra item as AAAAMMJJ0000; empty when it does not read as one.
std::string date_zone(const std::string& texte) {
  const int64_t d = Actes_DateAAAAMMJJ(texte);
  return d < 0 ? std::string() : std::to_string(d) + zf::kHeureDate;
}

// The classification of the detail lines of every act: (matches, does not match).
template <typename Test>
int32_t classer(const uint8_t* zone, uint64_t longueur, Test correspond) {
  int64_t oui = 0, non = 0, n = 0;
  if (zone == nullptr) return 0;
  for (int32_t a = 1;; ++a) {
    int64_t groupe = 0, occurrence = 0;
    if (KOB_Struct_exists(zf::kActe, a, zone, longueur) == 0) break;
    KOB_Get_field_int(zf::kActe, a, zf::champ::kActeDetail, zone, longueur, &groupe);
    KOB_Get_field_int(zf::kActe, a, zf::champ::kActeOccurrence, zone, longueur, &occurrence);
    // Both numbers come from the zone's text, so their range is checked before they are narrowed
    // to 32 bits.
    if (groupe <= 0 || groupe > INT32_MAX || occurrence <= 0 || occurrence > INT32_MAX) continue;
    uint64_t d = 0, f = 0;
    const auto g = static_cast<int32_t>(groupe), o = static_cast<int32_t>(occurrence);
    // The search is limited to the act's block, so that occurrence i is the act's own i-th line
    // and not the zone's.
    if (!bloc(g, o, zone, longueur, &d, &f) || KOB_Struct_exists(zf::kLPP, 1, zone + d, f - d) == 0)
      continue;
    const auto compte = champ(zf::kDetailActe, o, kChampNombreLPP, zone, longueur);
    if (compte) n = entier(*compte).value_or(0);
    // Lines the count names beyond those the block holds are missing lines: counted, not walked.
    int64_t i = 1;
    for (; i <= n; ++i) {
      if (KOB_Struct_exists(zf::kLPP, static_cast<int32_t>(i), zone + d, f - d) == 0) break;
      const auto type = champ(zf::kLPP, static_cast<int32_t>(i), kLPPType, zone + d, f - d);
      const auto code = champ(zf::kLPP, static_cast<int32_t>(i), kLPPCode, zone + d, f - d);
      if (correspond(type, code)) ++oui;
      else ++non;
    }
    // With a count of 3 and one line held, the walk stops at i = 2 and 3 - 2 + 1 = 2 lines are
    // added as not matching. After a complete walk i is n + 1 and nothing is added.
    if (i <= n) non += n - i + 1;
  }
  if (oui == 0 && non == 0) return 0;
  if (non == 0) return 1;
  if (oui == 0) return 2;
  return 3;
}

}  // namespace

int32_t EstCodeProduitLPP(const char* code, uint64_t longueur) {
  return ClasseActes_ContientSansBlancs(kTablprod, code, longueur);
}

int32_t EstCodeTabcodlp(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTabcodlp, code, longueur);
}

int32_t EstCodeTabcodop(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTabcodop, code, longueur);
}

int32_t EstCodeTabcodau(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTabcodau, code, longueur);
}

// A missing or empty code answers 0 before the list is consulted.
int32_t LPP_EstDerogation(const char* code, uint64_t longueur) {
  if (code == nullptr || longueur == 0) return 0;
  return ClasseActes_Contient(kLppderog, code, longueur);
}

// Unlike the list tests, this gives the number in column 1 of the code's line, and -1 when the
// code is not found. A cell that does not begin with a number reads 0, so 0 still means found.
int32_t EstCodeTabcodrc(const char* code, uint64_t longueur) {
  char cellule[kTailleCellule] = {};
  if (code == nullptr || Table_Lire(code, longueur, 1, "Tabcodrc", cellule, sizeof cellule) != 1)
    return -1;
  return static_cast<int32_t>(std::strtol(cellule, nullptr, 10));
}

int32_t Acte_EstLPP(int32_t groupe, int32_t occurrence) {
  uint64_t d = 0, f = 0;
  if (groupe != zf::kDetailActe ||
      !bloc(groupe, occurrence, ZoneFacture.donnees, ZoneFacture.utilise, &d, &f))
    return 0;
  return KOB_Struct_exists(zf::kLPP, 1, ZoneFacture.donnees + d, f - d) != 0 ? 1 : 0;
}

// Answers 1 when the item is added or when the text has fewer than two characters (nothing to
// add), and 0 when it is refused. All checks and sums come before the first write.
int32_t Acte_AjouterDetailsLPP(int64_t fenetre, int32_t occurrence, int32_t acte, const char* lpp) {
  if (lpp == nullptr || std::strlen(lpp) < 2) return 1;
  ZoneGroupes& z = ZoneFacture;
  if (z.donnees == nullptr || KOB_Struct_exists(zf::kDetailActe, occurrence, z.donnees, z.utilise) == 0)
    return 0;
  const int64_t k = entier(champ(zf::kDetailActe, occurrence, kChampNombreLPP, z.donnees, z.utilise)
                               .value_or(""))
                        .value_or(0);
  if (k >= kItemsLPPMax) {
    signaler(fenetre, "Nombre de codes LPP trop grand", "Erreur de saisie LPP");
    return 0;
  }
  // First item of the act: the state is cleared before the read so that the previous act's
  // quantity does not linger.
  if (k <= 0) {
    etat().quantite = 0;
    KOB_Get_field_int(zf::kDetailActe, occurrence, kChampQuantite, z.donnees, z.utilise,
                      &etat().quantite);
  }
  const int64_t q = etat().quantite;
  const ItemLPP item = decouper(lpp);
  // A later item needs its own unit amount, since the default is taken from the act's fee and
  // would count that fee again. It is also refused when the act was entered with a quantity of 2
  // or more, which the first line already carries.
  if (k > 0 && (q >= 2 || item.extras.size() < kExtrasItemSuivant || item.extra(kMontant) == nullptr)) {
    signaler(fenetre,
             q >= 2 ? "Quantité vs nombre de codes LPP incorrecte"_w1252.c_str()
                    : "Syntaxe incorrecte en raison du nombre de codes LPP",
             "Mode de saisie simplifié LPP inadapté dans ce cas"_w1252.c_str());
    return 0;
  }

  // The tariff: the act code's own for "0000000", else the LPP table's; the act file's value
  // for the act has the last word.
  const std::string code_acte =
      champ(zf::kDetailActe, occurrence, zf::RoleDetail(zf::kDetailActe, zf::Role::code),
            z.donnees, z.utilise)
          .value_or("");
  const std::string date =
      champ(zf::kDetailActe, occurrence, zf::RoleDetail(zf::kDetailActe, zf::Role::date),
            z.donnees, z.utilise)
          .value_or("");
  const int32_t caisse = CaisseExecutant(zf::kDetailActe, occurrence, z.donnees, z.utilise);
  int64_t tarif = 0;
  if (item.code == "0000000") {
    tarif = Tarif_Conventionnel(
        code_acte.data(), code_acte.size(), Acte_DateTarif(zf::kDetailActe, occurrence),
        SpecialiteExecutant(zf::kDetailActe, occurrence, z.donnees, z.utilise), caisse,
        kTarifActe, 0);
  } else {
    tarif = colonne_lpp(LPP_Table(caisse), item.code, kColonneTarif,
                        Acte_LireDate(zf::kDetailActe, occurrence));
    const std::string valeur = Actes_LireElement("Prestation", "Valeur_LPP", "",
                                                 SaisieActes_Source(), false,
                                                 acte + DecalageSaisieActes - 1);
    // A value that is present but not an integer gives 0, which the unit amount replaces further
    // down.
    if (!valeur.empty()) tarif = entier(valeur).value_or(0);
  }

  // Defaults are filled first and the extra items then overwrite them; a field that gets nothing
  // stays an empty text.
  std::vector<std::string> ligne(kChampsLPP);
  ligne[0] = std::to_string(acte);
  if (!item.sans_code) ligne[kLPPCode - 1] = item.code;
  ligne[kLPPType - 1] = "A";
  ligne[kLPPDebut - 1] = date;
  ligne[kLPPQuantite - 1] = "1";
  int64_t montant = 0, multiple = 1;
  if (const auto h = champ(zf::kDetailActe, occurrence, kChampHonoraires, z.donnees, z.utilise);
      h && !h->empty()) {
    // A quantity of 0 leaves the fee whole.
    const int64_t honoraires = entier(*h).value_or(0);
    // The fee covers the whole quantity and the line wants a unit amount: 5000 for a quantity of 2
    // gives 2500, and the total below returns to 5000.
    montant = q > 0 ? honoraires / q : honoraires;
    ligne[kLPPMontant - 1] = std::to_string(montant);
  }
  if (q > 1) {
    ligne[kLPPQuantite - 1] = std::to_string(q);
    multiple = q;
  }
  if (const std::string* t = item.extra(kType)) ligne[kLPPType - 1] = t->substr(0, 1);
  if (const std::string* t = item.extra(kDebut)) ligne[kLPPDebut - 1] = date_zone(*t);
  if (const std::string* t = item.extra(kFin)) ligne[kLPPFin - 1] = date_zone(*t);
  if (const std::string* t = item.extra(kQuantite)) {
    const auto n = entier(*t);
    // A quantity of 0 or one that does not read leaves the act's quantity in place.
    if (n && *n != 0) {
      ligne[kLPPQuantite - 1] = std::to_string(*n);
      multiple = *n;
    }
  }
  if (const std::string* t = item.extra(kMontant)) {
    // An amount that does not read leaves the share of the fee.
    if (const auto u = centimes(*t)) {
      montant = *u;
      ligne[kLPPMontant - 1] = std::to_string(montant);
    }
  }
  // Has to follow the amount's extra item. Without a tariff, "12,50" with a quantity of 2 gives
  // the tariff 1250 and both totals 2500.
  if (tarif == 0) tarif = montant;
  ligne[kLPPTarif - 1] = std::to_string(tarif);
  ligne[kLPPTotalTarif - 1] = std::to_string(produit(tarif, multiple));
  ligne[kLPPTotalMontant - 1] = std::to_string(produit(multiple, montant));

  std::vector<std::string> complement;
  // Type X takes a second group, written even without a supplement, then with the act number
  // alone. A supplement of "3,00" with a quantity of 2 gives 300 and 600; a zero one leaves the
  // total empty.
  if (ligne[kLPPType - 1] == "X") {
    complement.resize(kChampsLPPComplement);
    complement[0] = std::to_string(acte);
    if (const std::string* t = item.extra(kSupplement)) {
      if (const auto s = centimes(*t)) {
        complement[1] = std::to_string(*s);
        if (*s != 0) complement[2] = std::to_string(produit(*s, multiple));
      }
    }
  }

  // Written whole or not at all: the lines, then the act's quantity and count.
  const std::vector<uint8_t> avant(z.donnees, z.donnees + z.utilise);
  int32_t r = Facture_AjouterGroupeChamps(zf::kLPP, ligne);
  if (r == zf::kEcrit && !complement.empty())
    r = Facture_AjouterGroupeChamps(zf::kLPPComplement, complement);
  // The line now carries the quantity, so the act's own becomes 1.
  if (r == zf::kEcrit)
    r = zf::EcrireNombre(z, zf::kDetailActe, occurrence, kChampQuantite, 1);
  if (r == zf::kEcrit)
    r = zf::EcrireNombre(z, zf::kDetailActe, occurrence, kChampNombreLPP, k + 1);
  if (r != zf::kEcrit) {
    // Resetting the length alone would not undo the edit, because the act's fields lie before the
    // old end and may already have changed.
    std::memcpy(z.donnees, avant.data(), avant.size());
    z.utilise = avant.size();
    signaler(fenetre, "Zone facture pleine : le code LPP n'est pas ajouté"_w1252.c_str(),
             "Erreur de saisie LPP");
    return 0;
  }
  return 1;
}

// Only the first letter of the type counts; a line without a type does not match.
int32_t LPP_ClasserTypeR(const uint8_t* zone, uint64_t longueur) {
  return classer(zone, longueur, [](const auto& type, const auto&) {
    return type && !type->empty() && (*type)[0] == 'R';
  });
}

int32_t LPP_ClasserTypes(const uint8_t* zone, uint64_t longueur) {
  return classer(zone, longueur, [](const auto& type, const auto&) {
    return type && !type->empty() && ((*type)[0] == 'S' || (*type)[0] == 'L');
  });
}

// A line without a code, such as one made from "0000000", counts as not matching.
int32_t LPP_ClasserDerogations(const uint8_t* zone, uint64_t longueur) {
  return classer(zone, longueur, [](const auto&, const auto& code) {
    return code && !code->empty() && LPP_EstDerogation(code->data(), code->size()) != 0;
  });
}

// Column 7 of the LPP table for the act's first line, less the act's field 14. What is missing or
// does not read counts as 0, so the result can be negative: no table value and 1500 in the field
// give -1500.
int64_t LPP_MontantComplementaire(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                  uint64_t longueur) {
  uint64_t d = 0, f = 0;
  std::string code;
  if (bloc(groupe, occurrence, zone, longueur, &d, &f) && groupe == zf::kDetailActe)
    code = champ(zf::kLPP, 1, kLPPCode, zone + d, f - d).value_or("");
  const auto date = entier(ActeVOD{groupe, occurrence, zone, longueur}.date());
  // A date that is missing or not positive is passed as 0, since a negative one would turn into a
  // huge unsigned number.
  const int64_t valeur =
      colonne_lpp(LPP_Table(CaisseExecutant(groupe, occurrence, zone, longueur)), code,
                  kColonneMontantComplementaire, date && *date > 0 ? static_cast<uint64_t>(*date) : 0);
  const int64_t amo =
      entier(champ(groupe, occurrence, kChampMontantAMO, zone, longueur).value_or("")).value_or(0);
  return valeur - amo;
}

// Each service table is taken out by putting an empty one in its place, completed, then put back,
// so that services set earlier are kept. Between the two calls the module has no services, so this
// belongs before any entry, closing or simulation.
void CodesLPP_Installer() {
  ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  saisie.Acte_AjouterDetailsLPP = Acte_AjouterDetailsLPP;
  saisie.EstCodeProduitLPP = [](const char* code) {
    // The service receives a bare C text, and strlen may not be given null.
    return code == nullptr ? 0 : EstCodeProduitLPP(code, std::strlen(code));
  };
  SaisieActes_DefinirServices(saisie);
  ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  cloture.Acte_EstLPP = Acte_EstLPP;
  ClotureFacture_DefinirServices(cloture);
  ServicesSimulation simulation = Simulation_DefinirServices(ServicesSimulation{});
  simulation.lpp_classer_types = LPP_ClasserTypes;
  simulation.lpp_classer_derogations = LPP_ClasserDerogations;
  Simulation_DefinirServices(simulation);
}

// Fund 5 looks for "Lpp_005" and fund 1234 for "Lpp_1234"; fund 0 or a fund without its own table
// uses the common "Lpp".
std::string LPP_Table(int32_t caisse) {
  if (caisse != 0) {
    // Sixteen bytes hold the longest name: 4 for the prefix, 11 for the lowest 32-bit number with
    // its sign, 1 for the NUL.
    char nom[16];
    std::snprintf(nom, sizeof nom, "Lpp_%3.3d", static_cast<int>(caisse));
    if (Table_Existe(nom) != 0) return nom;
  }
  return "Lpp";
}
