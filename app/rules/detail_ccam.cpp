/*
 * Writes the CCAM detail and the teeth of an act into the invoice zone, and asks the act-coding
 * framework for the codes that complete them. Acte_AjouterDetailCCAM appends the 2100;
 * TB15_Consulter then reads the modifiers back from it and CCAM42_Regroupement its code and
 * activity, so the group must be in place before both. Functions that edit a zone passed to them
 * return the change of its used length, which the caller must add before the next edit. The
 * variants that take a code and a date as texts leave the zone alone.
 */
#include "detail_ccam.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "configuration_demarrage.h"
#include "profils.h"
#include "requetes_vod.h"
#include "saisie_actes.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t k1610 = 1610, kDetail = 2100, kDents = 2200;
// Field 1 of a 2200 holds the act number, which leaves 16 of its 17 fields for teeth.
constexpr int32_t kChampsDetail = 13, kChampsDents = 17, kDentsMax = kChampsDents - 1;
constexpr int32_t kChampModificateur1 = 6, kModificateurs = 4, kChampSupplement1 = 10,
                  kChampCodesModificateurs = 13;

std::string texte(const char* t) { return t == nullptr ? std::string() : std::string(t); }

// A group appended at the end of a zone and filled field by field, each edit checked against the
// capacity; `echec` after the first refusal (the caller cuts the zone back).
class Ajout {
 public:
  // `debut_` keeps the used length from before the insertion, which is the offset of the new
  // group. A zone without data counts as a refusal.
  Ajout(ZoneGroupes& z, int32_t id, int32_t k) : z_(z), id_(id), debut_(z.utilise) {
    const int64_t m = z.donnees == nullptr
                          ? 0
                          : KOB_Insert_struct_at(z.utilise, z.donnees, z.capacite, z.utilise, id, k);
    if (m == 0) echec = true;
    z_.utilise += static_cast<uint64_t>(m);
  }
  // An empty value must be skipped: its field is already empty, so replacing it would change
  // nothing, and a change of 0 is read here as a refusal. For the same reason a field should be
  // written only once.
  void champ(int32_t n, std::string_view v) {
    if (echec || v.empty()) return;
    uint8_t* g = z_.donnees + debut_;
    // The zone is passed from the new group on, so occurrence 1 is this group even when earlier
    // acts have groups of the same id. Capacity and used length are reduced by the same offset.
    const int64_t m = KOB_Replace_field(id_, 1, n, g, z_.capacite - debut_, z_.utilise - debut_,
                                        v.data(), v.size());
    if (m == 0) echec = true;
    z_.utilise += static_cast<uint64_t>(m);
  }
  bool echec = false;

 private:
  ZoneGroupes& z_;
  int32_t id_;
  uint64_t debut_;
};

// Character k (from 0) of a code text, kept when no character before it ended the text and it
// is neither the end, ' ' nor '_'; empty otherwise (its field stays empty).
std::string_view caractere(const std::string& t, std::size_t k) {
  // Positions are kept, not packed: "A_B" gives 'A', nothing, then 'B'. The view points into `t`,
  // which must outlive it.
  if (k >= t.size()) return {};
  const char c = t[k];
  if (c == ' ' || c == '_') return {};
  return std::string_view(t).substr(k, 1);
}


// Replaces the act's code field by `code` in a zone; the change of the used length.
int64_t ecrire_code(const ActeVOD& a, uint8_t* zone, uint64_t capacite, const std::string& code) {
  const int32_t n = a.champ_code();
  if (n == 0) return 0;
  return KOB_Replace_field(a.groupe, a.occurrence, n, zone, capacite, a.utilise, code.data(), code.size());
}

// Field n of the act's 2100 replaced (mode -1) or extended behind (mode 0); the change.
int64_t ecrire_detail(const ActeVOD& a, uint8_t* zone, uint64_t capacite, int32_t n,
                      const std::string& v, bool ajouter) {
  // The search is confined to the act's own block, so that the 2100 of another act is never
  // edited; an offset at or past the end of the block means there is none.
  uint64_t d = 0, f = 0;
  if (!a.bloc(&d, &f)) return 0;
  const uint64_t o = d + KOB_Find_struct(kDetail, 1, zone + d, f - d);
  if (o >= f) return 0;
  uint8_t* g = zone + o;
  return ajouter ? KOB_Extend_field(kDetail, 1, n, g, capacite - o, a.utilise - o, 0, v.data(), v.size())
                 : KOB_Replace_field(kDetail, 1, n, g, capacite - o, a.utilise - o, v.data(), v.size());
}

}  // namespace

int32_t Acte_AjouterDetailCCAM(int32_t n, int32_t acte, const char* code_ccam, const char* extdoc,
                               const char* activite_phase, const char* modificateurs,
                               const char* supplement) {
  const std::string code = texte(code_ccam);
  if (code.size() != 7) return 1;
  ZoneGroupes& z = ZoneFacture;
  const uint64_t avant = z.utilise;
  Ajout g(z, kDetail, kChampsDetail);
  g.champ(1, std::to_string(acte));
  g.champ(2, code);
  const std::string e = texte(extdoc);
  if (!e.empty() && e[0] != ' ' && e[0] != '_') g.champ(3, e);
  const std::string ap = texte(activite_phase);
  // The first character is the activity and the second the phase: "10" gives "1" and "0", while
  // "1" leaves the phase empty.
  g.champ(4, std::string_view(ap).substr(0, ap.empty() ? 0 : 1));
  g.champ(5, ap.size() >= 2 ? std::string_view(ap).substr(1, 1) : std::string_view());
  const std::string m = texte(modificateurs);
  // A text containing this word means no modifiers; without the test its letters would be stored
  // as four modifiers. The literal is cut after \xE9 because the A that follows is a hexadecimal
  // digit and would be taken into the escape.
  if (m.find("N\xE9" "ANT") == std::string::npos)
    for (int32_t k = 0; k < kModificateurs; ++k) g.champ(kChampModificateur1 + k, caractere(m, k));
  std::string s = texte(supplement);
  // For example "__O" leaves fields 10 and 11 empty and puts "C" in field 12.
  if (s.size() >= 3 && s[2] == 'O') s[2] = 'C';
  for (int32_t k = 0; k < 3; ++k) g.champ(kChampSupplement1 + k, caractere(s, k));
  if (!g.echec) {
    // Each call changes the zone, so its result is added to the used length before the next call
    // reads it.
    z.utilise += static_cast<uint64_t>(TB15_Consulter(k1610, n, z.donnees, z.capacite, z.utilise));
    z.utilise += static_cast<uint64_t>(CCAM42_Regroupement(k1610, n, z.donnees, z.capacite, z.utilise));
  }
  if (g.echec) {
    // The group was appended, so nothing before it has moved and restoring the used length is
    // enough to drop it.
    z.utilise = avant;
    return 0;
  }
  return 1;
}

int32_t Acte_AjouterDents(int32_t acte, const char* dents) {
  const std::string liste = texte(dents);
  std::vector<std::string> items;
  std::string item;
  // The loop goes one step past the end and sees a '+' there, which closes the last item. '-' only
  // separates: "11-13" gives teeth 11 and 13, not 12.
  for (std::size_t i = 0; i <= liste.size(); ++i) {
    const char c = i < liste.size() ? liste[i] : '+';
    if (c == '+' || c == ',' || c == '-') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  std::vector<long> numeros;
  for (const std::string& t : items) {
    // One bad item, even an empty one as in "11,,12", drops the whole list, and the answer is
    // still 1. Nine digits at most keep stol in range, even with a 32-bit long.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return 1;
    numeros.push_back(std::stol(t));
  }
  if (liste.empty() || numeros.empty() || numeros[0] == 0) return 1;
  ZoneGroupes& z = ZoneFacture;
  const uint64_t avant = z.utilise;
  Ajout g(z, kDents, kChampsDents);
  g.champ(1, std::to_string(acte));
  // Numbers are rewritten from their value: "5" and "005" both give "05". Those after the
  // sixteenth are dropped without changing the answer.
  for (std::size_t k = 0; k < numeros.size() && k < static_cast<std::size_t>(kDentsMax); ++k)
    g.champ(static_cast<int32_t>(k) + 2, (numeros[k] <= 9 ? "0" : "") + std::to_string(numeros[k]));
  if (g.echec) {
    z.utilise = avant;
    return 0;
  }
  return 1;
}

// *nombre is written only when the answer is 1, so callers must give it a value beforehand.
int32_t TB15_NombreActe(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise, int64_t* nombre) {
  const ActeVOD a{g, o, zone, utilise};
  ReponseVOD r;
  if (VOD_Consulter("TB15-2", a.date(), nullptr, r) != 0) return 0;
  const auto m = r.nombre(3111, 1, 1);
  if (!m || nombre == nullptr) return 0;
  *nombre = *m;
  return 1;
}

int64_t TB15_Consulter(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  int64_t m = 0;
  if (TB15_NombreActe(g, o, zone, utilise, &m) == 0) return 0;
  int64_t change = 0;
  // The count is bounded to the act's four modifier fields: the fields behind them hold other
  // codes, which are no modifiers.
  for (int64_t k = 1; k <= m && k <= kModificateurs; ++k) {
    // The act is described again at each turn because the codes already written have lengthened
    // the zone. Modifier k is in field 5 + k, so 1 to 4 read fields 6 to 9.
    const ActeVOD a{g, o, zone, utilise + static_cast<uint64_t>(change)};
    const auto modificateur = a.detail(kChampModificateur1 - 1 + static_cast<int32_t>(k));
    if (!modificateur || modificateur->empty()) continue;
    ReponseVOD r;
    if (VOD_ConsulterGroupes("TB15-1", a.date(), {{3121, {*modificateur}}}, r) != 0) continue;
    const std::string code = r.champ(3110, 1, 1).value_or("");
    if (code.empty()) continue;
    // The first modifier replaces field 13 and the later ones are put behind it: answers "X" then
    // "Y" give "XY". A modifier that is empty or gets no code is passed over.
    change += ecrire_detail(a, zone, capacite, kChampCodesModificateurs, code, k > 1);
  }
  return change;
}

int64_t CCAM42_Regroupement(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  const ActeVOD a{g, o, zone, utilise};
  const std::string code = a.detail(2).value_or("");
  const std::string activite = a.detail(4).value_or("");
  int64_t change = 0;
  ReponseVOD r;
  const uint16_t statut = VOD_ConsulterGroupes("CCAM-42", a.date(), {{3101, {code, activite}}}, r);
  // The fallback runs only when the query fails and the setting allows it; a successful answer
  // without a 3118 leaves the act's code as it is.
  if (statut == 0) {
    if (const auto regroupement = r.champ(3118, 1, 1)) change += ecrire_code(a, zone, capacite, *regroupement);
  } else if (Configuration_Reglages().ccam_bis != 0) {
    change += CCAMbis_Services().Regroupement(g, o, zone, capacite, utilise);
  }
  r.liberer();
  // The act flux has the last word on the grouping code.
  if (!code.empty()) {
    const std::string impose = Ini_LireCle("Regroupement", code.c_str(), "", Chemin_FluxActes().c_str(), 32);
    if (!impose.empty()) {
      // The first write may have changed the length of the zone, so the act is described again
      // before the second. Both changes add up in the result.
      const ActeVOD apres{g, o, zone, utilise + static_cast<uint64_t>(change)};
      change += ecrire_code(apres, zone, capacite, impose);
    }
  }
  return change;
}

// 0 covers both a failed query and an answer other than 'O'.
int32_t CCAM43a_Consulter(int32_t n) {
  const ActeVOD a{k1610, n, ZoneFacture.donnees, ZoneFacture.utilise};
  const std::string code = a.detail(2).value_or("");
  ReponseVOD r;
  return VOD_ConsulterGroupes("CCAM-43a", a.date(), {{3102, {code, "1", "0"}}}, r) == 0 &&
                 r.caractere(3116) == 'O'
             ? 1
             : 0;
}

int32_t CCAM42_CodeRegroupement(const char* code, const char* activite, const char* date,
                                char* tampon, uint64_t taille) {
  if (tampon == nullptr || taille == 0) return 0;
  // Emptied first, so that every later answer of 0 leaves an empty text.
  tampon[0] = '\0';
  const std::string c = texte(code), act = texte(activite);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-42", texte(date), {{3101, {c, act}}}, r) != 0) return 0;
  const auto t = r.champ(3118, 1, 1);
  if (!t) return 0;
  // A longer code is cut to fit and the answer is still 1: a buffer of 4 receives at most 3
  // characters and the terminator.
  const std::size_t n = t->size() < taille - 1 ? t->size() : taille - 1;
  t->copy(tampon, n);
  tampon[n] = '\0';
  return 1;
}

int32_t TB15_Nombre(const char* date, int64_t* nombre) {
  ReponseVOD r;
  if (VOD_Consulter("TB15-2", texte(date), nullptr, r) != 0) return 0;
  const auto m = r.nombre(3111, 1, 1);
  if (!m || nombre == nullptr) return 0;
  *nombre = *m;
  return 1;
}

// Only the first character of the answered code is kept; an empty code gives '\0' and still
// answers 1.
int32_t TB15_CodeModificateur(const char* date, char modificateur, char* code) {
  const std::string m(1, modificateur);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("TB15-1", texte(date), {{3121, {m}}}, r) != 0 || code == nullptr) return 0;
  const auto t = r.champ(3110, 1, 1);
  if (!t) return 0;
  *code = t->empty() ? '\0' : (*t)[0];
  return 1;
}

int32_t CCAM43a_ConsulterCode(const char* code, const char* activite, const char* phase,
                              const char* date, int64_t* nombre) {
  const std::string c = texte(code), act = texte(activite), ph = texte(phase);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-43a", texte(date), {{3102, {c, act, ph}}}, r) != 0) return 0;
  const auto o = r.champ(3116, 1, 1);
  if (!o) return 0;
  // The result tells only that there was an answer; the count is 0 unless that answer begins with
  // 'O', and a caller may pass null to do without it.
  if (nombre != nullptr) *nombre = !o->empty() && (*o)[0] == 'O' ? r.nombre(3111, 1, 1).value_or(0) : 0;
  return 1;
}

void DetailCCAM_Installer() {
  // The services can only be read by replacing them, so empty ones are put in for a moment, three
  // entries are changed in the copy, and the copy goes back with the other entries kept. Act entry
  // must not run between the two calls.
  ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  s.Acte_AjouterDetailCCAM = Acte_AjouterDetailCCAM;
  s.CCAM43a_Consulter = CCAM43a_Consulter;
  // The first argument is dropped because a 2200 refers to its act by number only.
  s.Acte_AjouterDentsCCAM = [](int32_t, int32_t acte, const char* dents) {
    return Acte_AjouterDents(acte, dents);
  };
  SaisieActes_DefinirServices(s);
}
