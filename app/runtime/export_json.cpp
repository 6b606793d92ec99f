/*
 * Builds the JSON text of one invoice from its index file and appends it to the last row of the
 * history table. The situation objects come first, each gated by one key; then the per-act keys
 * are split into lists and walked together by act number. The text grows in a TexteJson, which
 * remembers the first failure and ignores later additions, so one check at the end decides whether
 * the row receives anything. Values stay in Windows-1252 until the moment a pair is written, where
 * they are escaped to ASCII.
 */
#include "export_json.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "conteneurs.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "profils.h"
#include "reglages_brouilles.h"

namespace {

using namespace thelvane::cp1252;

// The text that stands for "nothing" in the history columns.
constexpr std::string_view kNeant = "Néant"_w1252;
constexpr uint32_t kTailleLecture = 1024;  // every key of the index file is read into this

// The JSON string form of a Windows-1252 text, quotes excluded.
std::string echapper(std::string_view texte) {
  std::string s;
  s.reserve(texte.size() + 8);
  for (const char c : texte) {
    // Plain char may be signed: without this, a byte such as 0xE9 would be negative and fail the
    // comparisons below.
    const auto o = static_cast<uint8_t>(c);
    // Each `continue` goes on to the next character of the text; only the default case leaves the
    // switch for the code below.
    switch (c) {
      case '"': s += "\\\""; continue;
      case '\\': s += "\\\\"; continue;
      case '\b': s += "\\b"; continue;
      case '\f': s += "\\f"; continue;
      case '\n': s += "\\n"; continue;
      case '\r': s += "\\r"; continue;
      case '\t': s += "\\t"; continue;
      default: break;
    }
    // 0x7F passes here as it stands, since JSON requires escapes only below 0x20.
    if (o >= 0x20 && o < 0x80) {
      s += c;
      continue;
    }
    char32_t point = o < 0x80 ? o : code_point(o);
    if (point == 0) point = o;  // unassigned byte: the code point of the same number
    // A backslash, 'u', four digits and the NUL take 7 bytes. Four digits are enough for every
    // Windows-1252 character.
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(point));
    s += u;
  }
  return s;
}

bool ajouter(Tampon* texte, std::string_view s) {
  return AjouterTamponN(texte, s.data(), static_cast<uint32_t>(s.size())) != nullptr;
}

// The index file's keys.
class Index {
 public:
  // Only the pointer is kept: the path must outlive the Index.
  explicit Index(const char* chemin) : chemin_(chemin) {}

  std::string texte(const char* section, const char* cle, const char* defaut = "") const {
    // The string serves as a plain buffer of full size, then is cut at its first NUL; otherwise
    // the filler NULs would count in size() and empty().
    std::string t(kTailleLecture, '\0');
    GetPrivateProfileString(section, cle, defaut, t.data(), kTailleLecture, chemin_);
    t.resize(std::strlen(t.c_str()));
    return t;
  }
  // A value kept plain or scrambled under "<key>Enc2".
  std::string brouille(const char* section, const char* cle, const char* defaut = "") const {
    std::string t(kTailleLecture, '\0');
    Ini_LireBrouille(section, cle, defaut, t.data(), kTailleLecture, chemin_);
    t.resize(std::strlen(t.c_str()));
    return t;
  }

 private:
  const char* chemin_;
};

// A list of one item per act: items separated by '+' or ',', an empty item ending the list.
// A list shorter than the acts keeps giving its last item (an empty list gives "").
class ListeActes {
 public:
  // "1+2" gives two items, "A++C" only "A", and "A+" only "A". With a final separator `debut`
  // equals the length, where substr still answers an empty view.
  explicit ListeActes(std::string_view texte) {
    std::size_t debut = 0;
    for (;;) {
      const std::size_t fin = texte.find_first_of("+,", debut);
      const std::string_view item = texte.substr(debut, fin == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : fin - debut);
      if (item.empty()) break;
      items_.emplace_back(item);
      if (fin == std::string_view::npos) break;
      debut = fin + 1;
    }
  }
  std::size_t nombre() const { return items_.size(); }
  // With "1+2" and three acts the answers are 1, 2, 2. The view points into this list and is valid
  // as long as the list lives.
  std::string_view operator[](std::size_t n) const {
    if (items_.empty()) return {};
    return n < items_.size() ? items_[n] : items_.back();
  }

 private:
  // Copies, not views: the lists are built from temporary strings that are gone once the
  // constructor returns.
  std::vector<std::string> items_;
};

class TexteJson {
 public:
  TexteJson() : tampon_(NouveauTampon()) {}
  ~TexteJson() {
    if (tampon_ != nullptr) LibererTampon(tampon_);
  }
  // A copy would release the same buffer twice.
  TexteJson(const TexteJson&) = delete;
  TexteJson& operator=(const TexteJson&) = delete;

  bool valide() const { return tampon_ != nullptr && ok_; }
  const char* c_str() const { return TexteTampon(tampon_); }

  // Once an append has failed, `ok_` stays false and nothing more is tried, so a later success
  // cannot hide a gap in the text.
  void brut(std::string_view s) { ok_ = ok_ && ajouter(tampon_, s); }
  void paire(const char* nom, std::string_view valeur, bool dernier = false) {
    // A view need not end with a NUL, and Json_AjouterPaire takes a C string.
    const std::string v(valeur);
    ok_ = ok_ && Json_AjouterPaire(tampon_, nom, v.c_str(), dernier ? 1 : 0) == 1;
  }
  // The pair is followed by a comma whenever it is written, so it cannot close an object: a
  // `paire` with `dernier` set has to come after it.
  void paire_si(const char* nom, std::string_view valeur) {
    if (!valeur.empty()) paire(nom, valeur);
  }

 private:
  // Must stay declared before `ok_`, whose initial value is read from it.
  Tampon* tampon_;
  bool ok_ = tampon_ != nullptr;
};

// JJ/MM/AAAA as AAAA-MM-JJ when the setting asks for it; other texts as they stand.
std::string date_ecrite(std::string_view date, bool iso) {
  // The length is the only test of the form; an empty or short text goes through unchanged.
  if (!iso || date.size() != 10) return std::string(date);
  const std::string d(date);
  return DateJJMMAAAAVersIso(d.c_str());
}

// An act date JJ/MM/AA in four-digit-year form (two-digit years below 50 are 20xx); other
// texts as they stand.
std::string date_acte(std::string_view date, bool iso) {
  if (date.size() != 8) return date_ecrite(date, iso);
  const std::string d(date);
  // Eight digits and ten characters, each with its NUL. The detour through AAAAMMJJ settles the
  // century: 05/03/18 becomes 20180305, then 05/03/2018, and 2018-03-05 if ISO dates are asked
  // for.
  char aaaammjj[9];
  char jjmmaaaa[11];
  DateJJMMAAVersAAAAMMJJ(d.c_str(), aaaammjj);
  DateAAAAMMJJVersJJMMAAAA(aaaammjj, jjmmaaaa);
  return date_ecrite(jjmmaaaa, iso);
}

}  // namespace

// The whole pair is composed first and appended in one call. A null name or value counts as an
// empty text.
int Json_AjouterPaire(Tampon* texte, const char* nom, const char* valeur, int dernier) {
  if (texte == nullptr) return 0;
  std::string paire = "\"";
  paire += echapper(nom == nullptr ? "" : nom);
  paire += "\":\"";
  paire += echapper(valeur == nullptr ? "" : valeur);
  paire += '"';
  if (!dernier) paire += ',';
  return ajouter(texte, paire) ? 1 : 0;
}

void Facture_ExporterJSON(Tableau* historique, const char* cheminIndex) {
  if (historique == nullptr || cheminIndex == nullptr) return;
  const int32_t lignes = Tableau_Nombre(historique);
  if (lignes < 1) return;
  // The invoice being exported must be the last row: the index file's name is not compared with
  // the row's content.
  auto* ligne = static_cast<ListeChaines*>(Tableau_Lire(historique, lignes - 1));
  if (ligne == nullptr) return;

  // A std::string because its c_str() is passed below as the default of scrambled keys.
  const std::string neant(kNeant);
  const bool iso =
      Ini_LireOuiNon(Ini_SectionParametres(), "Iso_date", 0, Chemin_ProfilPrincipal()) == 1;
  const Index index(cheminIndex);
  TexteJson json;
  json.brut("{");

  const std::string nature = index.texte("Assurance", "Nature");
  if (!nature.empty()) {
    json.brut("\"assurance\":{\r\n");
    json.paire_si("date", date_ecrite(index.texte("Assurance", "Date"), iso));
    json.paire_si("numero", index.texte("Assurance", "Numero"));
    json.paire_si("cle", index.texte("Assurance", "Cle"));
    json.paire_si("victimes_attentat", index.texte("Remboursement", "Victimes_attentat"));
    json.paire_si("adr_amo", index.texte("Beneficiaire", "ADR_AMO"));
    json.paire_si("adr_amc", index.texte("Beneficiaire", "ADR_AMC"));
    // The key that gates the object is written last: it is known not to be empty, so there is
    // always a pair to end without a comma, whichever optional ones are missing.
    json.paire("nature", nature, true);
    // The comma is right even without the objects below, since "actes" is written in every case.
    json.brut("},");
  }

  const std::string code_pds = index.texte("MT", "Code_PdS");
  if (!code_pds.empty()) {
    json.brut("\"mt\":{\r\n");
    json.paire_si("nom", index.texte("MT", "Nom"));
    json.paire_si("prenom", index.texte("MT", "Prenom"));
    json.paire("top_mt", index.texte("MT", "Top_MT"));
    json.paire("code_pds", code_pds, true);
    json.brut("},");
  }

  const std::string date_prescription = index.texte("Prescription", "Date");
  if (!date_prescription.empty()) {
    json.brut("\"prescription\":{\r\n");
    json.paire_si("num", index.texte("Prescription", "Numero"));
    json.paire_si("cle", index.texte("Prescription", "Cle"));
    json.paire("date", date_ecrite(date_prescription, iso), true);
    json.brut("},");
  }

  const ListeActes codes(index.texte("Prestation", "Code"));
  const ListeActes dates(index.texte("Prestation", "Date"));
  const ListeActes montants(index.texte("Prestation", "Montant_honoraires", "?"));
  // No default here, unlike the two keys read with `neant`: a missing coding is an empty text,
  // which differs from "Néant", and the act then gets an empty "codefin".
  const ListeActes codages(index.brouille("Prestation", "Code_CCAM"));
  const ListeActes coefficients(index.texte("Prestation", "Coefficient", "1"));
  const ListeActes quantites(index.texte("Prestation", "Quantite", "1"));
  const ListeActes modificateurs(index.texte("Prestation", "Modificateurs_CCAM"));
  const ListeActes complements(index.texte("Prestation", "Code_compl_CCAM"));
  const ListeActes supplements(index.texte("Prestation", "Code_suppl_CCAM"));
  const ListeActes exonerations(index.brouille("Tarification", "Exoneration", neant.c_str()));
  const ListeActes taux(index.texte("Tarification", "Taux"));
  const ListeActes ald(index.brouille("Prestation", "ALD", neant.c_str()));
  const ListeActes dates_dep(index.brouille("Prestation", "Date_DEP"));

  json.brut("\"actes\":[\r\n");
  // Without any code one act is still written, filled from the defaults and the other lists.
  const std::size_t actes = codes.nombre() == 0 ? 1 : codes.nombre();
  for (std::size_t n = 0; n < actes; ++n) {
    if (n > 0) json.brut(",\r\n");
    json.brut("{");
    json.paire("code", codes[n]);
    json.paire("date", date_acte(dates[n], iso));
    json.paire("quantite", quantites[n]);
    json.paire_si("taux", taux[n]);
    json.paire("coefficient", coefficients[n]);
    // "Néant" for the coding drops its three companions too, whatever their own lists say.
    if (codages[n] != neant) {
      json.paire("codefin", codages[n]);
      if (modificateurs[n] != neant && modificateurs[n] != "____")
        json.paire("modificateurs", modificateurs[n]);
      if (complements[n] != neant) json.paire("code_compl_ccam", complements[n]);
      if (supplements[n] != neant) json.paire("code_suppl_ccam", supplements[n]);
    }
    json.paire("montant", montants[n]);
    const std::string_view dep = dates_dep[n];
    if (!dep.empty() && dep != "01/01/00") json.paire("date_dep", date_ecrite(dep, iso));
    std::string_view exoneration = exonerations[n];
    // Tested first, so it wins over the exoneration read: "O" gives "4" even where that text is
    // "Néant" or has 8 characters. Without "O" those two give an empty value, and others such as
    // "3" are kept.
    if (ald[n] == "O") {
      exoneration = "4";
    } else if (exoneration == neant || exoneration.size() == 8) {
      exoneration = {};
    }
    json.paire("exoneration", exoneration, true);
    json.brut("}\r\n");
  }
  json.brut("]}");

  // A text cut short by a lack of memory would not be JSON: nothing is appended then.
  if (json.valide()) ListeChaines_Ajouter(ligne, json.c_str());
}
