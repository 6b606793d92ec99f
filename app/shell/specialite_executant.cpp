/*
 * Finds the speciality that applies to an act by trying sources in turn. Both public lookups first
 * read the invoice's speciality and hand it down as the default. With an act, the search is
 * confined to that act's slice of the zone; without one, the answer comes from a file's list or
 * from the main profile. The list does not use the invoice's default: it ends in 0 instead. The
 * current speciality is a separate atomic value that the lookups neither read nor change.
 */
#include "specialite_executant.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "profils.h"
#include "zone_groupes.h"

namespace {

using namespace thelvane::cp1252;

constexpr int32_t kGroupeFacture = 1120;
constexpr int32_t kChampSpecialiteFacture = 6;
constexpr int32_t kGroupeActe = 1600;
constexpr int32_t kGroupeExecutant = 1870;
constexpr int32_t kChampSpecialiteExecutant = 4;
constexpr const char* kSection = "PS_sous_traitant";

std::atomic<int32_t> specialite_courante{0};

int32_t nombre(std::string_view texte) {
  // strtol needs a terminated string, and a view into the middle of a list is not one, hence the
  // copy. "07" gives 7.
  const std::string t(texte);
  char* fin = nullptr;
  const long v = std::strtol(t.c_str(), &fin, 10);
  // strtol leaves `fin` at the start when it finds no number, as for "xx".
  return fin == t.c_str() ? 0 : static_cast<int32_t>(v);
}

int32_t specialite_facture(const uint8_t* zone, uint64_t utilise) {
  int64_t n = 0;
  KOB_Get_field_int(kGroupeFacture, 1, kChampSpecialiteFacture, zone, utilise, &n);
  return static_cast<int32_t>(n);
}

// Field 4 of group 1870 within the act's part of the zone; the default when it is missing.
int32_t specialite_acte(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                        uint64_t utilise, int32_t defaut) {
  const uint64_t debut = KOB_Find_struct(groupe, occurrence, zone, utilise);
  // An offset at or past the end means that the act was not found; leaving here also keeps the
  // subtraction below from wrapping.
  if (debut >= utilise) return defaut;
  const uint8_t* partie = zone + debut;
  const uint64_t reste = utilise - debut;
  // The next act begins at the first group 1600 after the act's own group.
  const uint64_t premier = KOB_Find_struct(kGroupeActe, 1, partie, reste);
  // When the act's own group is 1600, the first one found is the act itself at offset 0, so the
  // second one is the boundary. With another act group, the first one found already belongs to the
  // next act.
  const uint64_t suivant =
      premier == 0 ? KOB_Find_struct(kGroupeActe, 2, partie, reste) : premier;
  int64_t n = 0;
  if (KOB_Get_field_int(kGroupeExecutant, 1, kChampSpecialiteExecutant, partie, suivant, &n) ==
      0) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // A 0 from KOB_Get_field_int is not taken as absence by itself: the default applies only when
    // the field cannot be found either.
    if (KOB_Find_field(kGroupeExecutant, 1, kChampSpecialiteExecutant, partie, suivant, &d,
                       &l) == 0)
      return defaut;
  }
  return static_cast<int32_t>(n);
}

int32_t specialite_sous_traitant(int32_t defaut) {
  // The key is converted to Windows-1252, where each "é" is the single byte 0xE9, to match the
  // bytes of the settings file.
  return static_cast<int32_t>(GetPrivateProfileInt(kSection, "Code_spécialité"_w1252.c_str(),
                                                   defaut, Chemin_ProfilPrincipal()));
}

int32_t specialite_liste(int32_t n, const char* fichier) {
  std::string liste(4096, '\0');
  const char* absente = "\x01";
  GetPrivateProfileString(kSection, "Code_spécialité"_w1252.c_str(), absente, liste.data(),
                          4096, fichier);
  // The unaccented key is tried only when the accented one is absent; "0" then stands in for a
  // list.
  if (liste.c_str() == std::string_view(absente))
    GetPrivateProfileString(kSection, "Code_specialite", "0", liste.data(), 4096, fichier);
  // Cuts the 4096-byte buffer at its terminator so that the split sees the text only.
  liste.resize(std::char_traits<char>::length(liste.c_str()));
  std::vector<std::string_view> elements;
  std::string_view reste = liste;
  for (;;) {
    const std::size_t p = reste.find_first_of("+,");
    // Stored before the end is tested, so an empty list still gives one element and the index
    // below is valid.
    elements.push_back(reste.substr(0, p));
    if (p == std::string_view::npos) break;
    reste.remove_prefix(p + 1);
  }
  // Below 1 the first item is taken, past the end the last one: for "01+12", n = 5 gives min(5, 2)
  // - 1 = 1, the item "12".
  const std::size_t i = n < 1 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n),
                                                           elements.size()) - 1;
  return nombre(elements[i]);
}

}  // namespace

int32_t SpecialiteCourante() { return specialite_courante.load(); }
void DefinirSpecialiteCourante(int32_t code) { specialite_courante.store(code); }

int32_t SpecialiteExecutant(int32_t groupe_acte, int32_t occurrence, const uint8_t* zone,
                            uint64_t utilise) {
  const int32_t defaut = specialite_facture(zone, utilise);
  if (groupe_acte == 0 || occurrence == 0) return specialite_sous_traitant(defaut);
  return specialite_acte(groupe_acte, occurrence, zone, utilise, defaut);
}

int32_t SpecialiteExecutantActe(int32_t groupe_acte, int32_t occurrence, int32_t n,
                                const uint8_t* zone, uint64_t utilise, const char* fichier) {
  const int32_t defaut = specialite_facture(zone, utilise);
  if (groupe_acte != 0 && occurrence != 0)
    return specialite_acte(groupe_acte, occurrence, zone, utilise, defaut);
  if (fichier == nullptr || fichier[0] == '\0') return specialite_sous_traitant(defaut);
  return specialite_liste(n, fichier);
}
