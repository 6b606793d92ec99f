/*
 * Turns a line-based text into a folder tree of invoices, lots and B2 files with their profile
 * files. The reader fills one model, in which the latest item declared receives the key lines that
 * follow. A derivation pass then computes the keys of invoices, lots and B2 files in that order,
 * because a lot also sets keys in its invoices, and a B2 file in its lots. Keys given by the
 * source are kept apart and laid over the derived ones last, so they win. The result is built in
 * memory as paths and bytes; a separate call puts it on disk.
 */
#include "constructeur_dossiers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "fichier_atomique.h"

namespace dossiers {

namespace {

constexpr std::size_t kEnregistrement = 128;
constexpr const char* kCRLF = "\r\n";

// --------------------------------------------------------------------------------------------
// Text

// UTF-8 source to Windows-1252: U+00A0 to U+00FF become their one byte; ASCII stays.
std::string en_cp1252(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
      // The sequence starts with C2 or C3: U+00E9 is C3 A9, and A9 + 0x40 = E9, while after C2 the
      // second byte is already the result. A lead byte with nothing after it does not reach this
      // branch and is refused.
      const auto suite = static_cast<unsigned char>(s[++i]);
      if ((suite & 0xC0) != 0x80) throw Erreur("source is not UTF-8");
      r += static_cast<char>(c == 0xC2 ? suite : suite + 0x40);
    } else {
      throw Erreur("source holds a character outside Windows-1252's Latin-1 letters");
    }
  }
  return r;
}

// "\xHH" escapes replaced by their byte.
std::string sans_echappements(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Four characters must be there, so the last index read is i + 3. An incomplete escape such as
    // \xE is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      r += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string sans_blancs(const std::string& s) {
  const auto d = s.find_first_not_of(" \t");
  if (d == std::string::npos) return "";
  const auto f = s.find_last_not_of(" \t\r");
  return s.substr(d, f - d + 1);
}

std::vector<std::string> mots(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> m;
  for (std::string w; in >> w;) m.push_back(w);
  return m;
}

bool chiffres(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool majuscules(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Pads or cuts, so the result has exactly n bytes: "AB" with n = 4 and '0' gives "AB00", and
// "ABCDE" gives "ABCD".
std::string complete(std::string s, std::size_t n, char c) {
  if (s.size() < n) s.append(n - s.size(), c);
  return s.substr(0, n);
}

// --------------------------------------------------------------------------------------------
// Profile files: sections of "key=value" lines, in the order given.

struct Section {
  std::string nom;
  std::vector<std::pair<std::string, std::string>> cles;

  // An existing key keeps its place and only its value changes, so the order of the file is the
  // order of the first settings.
  void poser(const std::string& cle, const std::string& valeur) {
    for (auto& [c, v] : cles)
      if (c == cle) {
        v = valeur;
        return;
      }
    cles.emplace_back(cle, valeur);
  }
  void retirer(const std::string& cle) {
    std::erase_if(cles, [&](const auto& cv) { return cv.first == cle; });
  }
};

// A key line of the source: a value, or nothing to remove the key.
struct Surcharge {
  std::string section;  // empty: the item's own section
  std::string cle;
  std::optional<std::string> valeur;
};

// Lines joined by CR LF, no line end after the last one (as the profile engine writes).
std::string texte_profil(const std::vector<const Section*>& sections) {
  std::string t;
  for (const Section* s : sections) {
    if (!t.empty()) t += kCRLF;
    t += "[" + s->nom + "]";
    for (const auto& [c, v] : s->cles) t += kCRLF + c + "=" + v;
  }
  return t;
}

// --------------------------------------------------------------------------------------------
// The model

struct Partie {
  bool presente = false;
  std::vector<std::string> enregistrements;
  std::optional<std::string> etat;  // suffix given by the source
  // Set by deriver when a lot takes the part; it bars a second lot and changes the file suffix.
  bool en_lot = false;
};

// surcharges holds the source's key lines until surcharger lays them over section; lines for
// another section end up in autres. The two parts are separate, so the FSE and the DRE of one
// invoice can go into different lots.
struct Facture {
  std::string id;
  std::string date;
  Partie fse, dre;
  Section section;
  std::vector<Section> autres;
  std::vector<Surcharge> surcharges;

  Partie& partie(bool dre_) { return dre_ ? dre : fse; }
  const Partie& partie(bool dre_) const { return dre_ ? dre : fse; }
};

struct Lot {
  std::string numero;
  std::string date;
  std::vector<std::string> factures;
  std::optional<std::string> etat;
  std::optional<std::string> acquittement;
  std::string dans;
  std::string envoi;
  Section section;
  std::vector<Surcharge> surcharges;
  // nouveau_lot admits three digits or three capitals, so the first character exists and decides
  // the kind.
  bool dre() const { return numero[0] >= 'A' && numero[0] <= 'Z'; }
};

struct B2 {
  std::string nom;
  std::string date;
  std::vector<std::string> lots;
  std::optional<std::string> etat;
  std::optional<std::string> envoi;
  Section section;
  std::vector<Surcharge> surcharges;
};

// Without controle the check copy repeats valeur; a different controle makes the two files
// disagree.
struct Compteur {
  std::string valeur;
  std::optional<std::string> controle;  // "-": no check copy
};

struct Modele {
  std::string rep_fse = "FSE", rep_lots = "Lots", rep_b2 = "B2";
  std::string ps = "12345678";
  std::string date = "202401150930";
  bool global = false;
  std::vector<Facture> factures;
  std::vector<Lot> lots;
  std::vector<B2> b2s;
  std::map<std::string, Compteur> compteurs;
  std::optional<std::pair<std::string, std::vector<std::string>>> en_cours_lot;
  std::optional<std::vector<std::string>> en_cours_b2;
  // Positions rather than pointers, because the vectors move their elements when they grow.
  std::map<std::string, std::size_t> index_factures, index_lots;

  Facture& facture(const std::string& id) {
    const auto it = index_factures.find(id);
    if (it == index_factures.end()) throw Erreur("invoice " + id + " is not declared");
    return factures[it->second];
  }
  Lot& lot(const std::string& n) {
    const auto it = index_lots.find(n);
    if (it == index_lots.end()) throw Erreur("lot " + n + " is not declared");
    return lots[it->second];
  }
};

// The unscrambled bytes of a part, on which its file, its digest and the lot contents are built.
// Without records it is one 128-byte record: "1", the practitioner number, then spaces.
std::string partie_claire(const Modele& m, const Partie& p) {
  std::string octets;
  if (p.enregistrements.empty()) return enregistrement("1" + m.ps);
  for (const auto& e : p.enregistrements) octets += e;
  return octets;
}

// "01" and the 8-digit number make 10 characters; zeros fill the rest, up to 64 for a DRE and 30
// for an FSE.
std::string regroupement(const Modele& m, bool dre) {
  return complete("01" + m.ps, dre ? 64 : 30, '0');
}

// The date is copied now, so a later 'date' statement affects only the items after it. The
// practitioner number is read when the keys are derived, so the last 'ps' line holds for the whole
// model.
Facture nouvelle_facture(const Modele& m, const std::string& id, bool fse, bool dre) {
  if (!chiffres(id, 9)) throw Erreur("an invoice identifier has 9 digits: " + id);
  Facture f;
  f.id = id;
  f.date = m.date;
  f.fse.presente = fse;
  f.dre.presente = dre;
  f.section.nom = id;
  return f;
}

Lot nouveau_lot(const Modele& m, const std::string& numero) {
  if (!chiffres(numero, 3) && !majuscules(numero, 3))
    throw Erreur("a lot number is 3 digits or 3 capitals: " + numero);
  Lot l;
  l.numero = numero;
  // A lot is dated at midnight of its day: 202401150930 gives 202401150000.
  l.date = m.date.substr(0, 8) + "0000";
  l.section.nom = numero;
  return l;
}

// Keeps three digits, "009" to "010". After "999" comes "1000", which nouveau_lot refuses.
std::string lot_suivant(const std::string& n) {
  char s[16];
  std::snprintf(s, sizeof s, "%03d", std::stoi(n) + 1);
  return s;
}

// Nine digits with leading zeros; a sum above 999999999 has ten digits and is refused by
// nouvelle_facture.
std::string id_suivant(const std::string& id, long long pas) {
  char s[16];
  std::snprintf(s, sizeof s, "%09lld", std::stoll(id) + pas);
  return s;
}

// --------------------------------------------------------------------------------------------
// Reading the source

struct Lecteur {
  Modele m;
  // The kind of item that key lines apply to. The item is the last one in its vector, so it must
  // be added before this is set.
  enum class Objet { aucun, facture, lot, b2 } courant = Objet::aucun;
  std::string section_courante;  // of the key lines; empty for the item's own

  std::vector<Surcharge>* surcharges() {
    switch (courant) {
      case Objet::facture: return &m.factures.back().surcharges;
      case Objet::lot: return &m.lots.back().surcharges;
      case Objet::b2: return &m.b2s.back().surcharges;
      default: return nullptr;
    }
  }

  void ajouter_facture(Facture f) {
    if (m.index_factures.count(f.id)) throw Erreur("invoice " + f.id + " declared twice");
    m.index_factures[f.id] = m.factures.size();
    m.factures.push_back(std::move(f));
  }
  void ajouter_lot(Lot l) {
    if (m.index_lots.count(l.numero)) throw Erreur("lot " + l.numero + " declared twice");
    m.index_lots[l.numero] = m.lots.size();
    m.lots.push_back(std::move(l));
  }

  // Blank lines and # comments are skipped, a line whose first word holds "=" is a key for the
  // current item, and anything else is a statement chosen by its first word. repertoires, ps, date
  // and descripteur_global leave courant alone, so key lines for the same item may follow them.
  void ligne(const std::string& brute) {
    const std::string l = sans_blancs(brute);
    if (l.empty() || l[0] == '#') return;
    const auto w = mots(l);
    // A key line: its first word holds "=".
    if (w[0].find('=') != std::string::npos) {
      auto* s = surcharges();
      if (s == nullptr) throw Erreur("a key line outside an item");
      const auto egal = l.find('=');
      const std::string cle = sans_blancs(l.substr(0, egal));
      // Cut at the first "=", so A=b=c gives the value b=c. The line is trimmed before the escapes
      // are decoded, so a value can end in a blank written as \x20.
      const std::string valeur = sans_echappements(l.substr(egal + 1));
      s->push_back({section_courante, cle,
                    valeur.empty() ? std::nullopt : std::optional<std::string>(valeur)});
      return;
    }
    const std::string& mot = w[0];
    // Skips the word and one separator, so further blanks belong to the record and its columns
    // keep their places.
    const auto reste = [&]() { return sans_echappements(l.size() > mot.size() + 1 ? l.substr(mot.size() + 1) : ""); };
    const auto exiger = [&](std::size_t n) {
      if (w.size() < n) throw Erreur("'" + mot + "' needs " + std::to_string(n - 1) + " value(s)");
    };
    if (mot == "repertoires") {
      exiger(4);
      m.rep_fse = w[1], m.rep_lots = w[2], m.rep_b2 = w[3];
    } else if (mot == "ps") {
      exiger(2);
      if (!chiffres(w[1], 8)) throw Erreur("the practitioner number has 8 digits");
      m.ps = w[1];
    } else if (mot == "date") {
      exiger(2);
      if (!chiffres(w[1], 12)) throw Erreur("a date is AAAAMMJJHHMM");
      m.date = w[1];
    } else if (mot == "descripteur_global") {
      m.global = true;
    } else if (mot == "facture") {
      exiger(2);
      bool fse = false, dre = false;
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "FSE") fse = true;
        else if (w[i] == "DRE") dre = true;
        else throw Erreur("an invoice has the parts FSE and DRE, not " + w[i]);
      }
      if (!fse && !dre) fse = true;
      ajouter_facture(nouvelle_facture(m, w[1], fse, dre));
      courant = Objet::facture;
      section_courante.clear();
    } else if (mot == "lot") {
      exiger(2);
      ajouter_lot(nouveau_lot(m, w[1]));
      courant = Objet::lot;
      section_courante.clear();
    } else if (mot == "b2") {
      exiger(2);
      if (w[1].size() != 7) throw Erreur("a B2 file name has 7 characters");
      B2 b;
      b.nom = w[1];
      b.date = m.date;
      // The last three of the seven characters name the section: 0115001 gives 001. deriver
      // converts them to a number for the mail subject.
      b.section.nom = w[1].substr(4, 3);
      m.b2s.push_back(std::move(b));
      courant = Objet::b2;
      section_courante.clear();
    } else if (mot == "section") {
      exiger(2);
      if (courant == Objet::aucun) throw Erreur("'section' outside an item");
      section_courante = w[1];
    } else if ((mot == "FSE" || mot == "DRE") && courant == Objet::facture) {
      Partie& p = m.factures.back().partie(mot == "DRE");
      if (!p.presente) throw Erreur("a record of a part the invoice does not have");
      p.enregistrements.push_back(enregistrement(reste()));
    } else if (mot == "etat") {
      etat(w);
    } else if (mot == "factures" && courant == Objet::lot) {
      exiger(2);
      for (std::size_t i = 1; i < w.size(); ++i) m.lots.back().factures.push_back(w[i]);
    } else if (mot == "acquittement" && courant == Objet::lot) {
      exiger(2);
      m.lots.back().acquittement = w[1];
    } else if (mot == "lots" && courant == Objet::b2) {
      exiger(2);
      for (std::size_t i = 1; i < w.size(); ++i) m.b2s.back().lots.push_back(w[i]);
    } else if (mot == "envoi" && courant == Objet::b2) {
      if (w.size() > 1 && !chiffres(w[1], 12)) throw Erreur("a sending date is AAAAMMJJHHMM");
      m.b2s.back().envoi = w.size() > 1 ? w[1] : m.date;
    } else if (mot == "compteur") {
      exiger(3);
      static const std::set<std::string> kNoms{"fse", "lots_fse", "lots_dre", "b2"};
      if (!kNoms.count(w[1])) throw Erreur("no counter " + w[1]);
      const bool lettres = w[1] == "lots_dre";
      const std::size_t largeur = w[1] == "fse" ? 9 : 3;
      // lots_dre counts in three capitals, fse in nine digits and the others in three digits; the
      // value and the check copy go through the same test.
      const auto valide = [&](const std::string& v) {
        return lettres ? majuscules(v, 3) : chiffres(v, largeur);
      };
      if (!valide(w[2])) throw Erreur("counter " + w[1] + " has no value of its form: " + w[2]);
      Compteur c{w[2], std::nullopt};
      if (w.size() >= 5 && w[3] == "controle") {
        if (w[4] != "-" && !valide(w[4])) throw Erreur("check copy of another form: " + w[4]);
        c.controle = w[4];
      }
      m.compteurs[w[1]] = c;
      // No item is current after a counter, so a key line that follows is refused rather than
      // added to the previous item.
      courant = Objet::aucun;
    } else if (mot == "en_cours_lot") {
      exiger(3);
      // The first value is the section name, the rest are invoice identifiers. They are not looked
      // up, so undeclared ones are accepted.
      m.en_cours_lot = {w[1], std::vector<std::string>(w.begin() + 2, w.end())};
      courant = Objet::aucun;
    } else if (mot == "en_cours_b2") {
      exiger(2);
      m.en_cours_b2 = std::vector<std::string>(w.begin() + 1, w.end());
      courant = Objet::aucun;
    } else if (mot == "masse") {
      masse(w);
      courant = Objet::aucun;
    } else {
      throw Erreur("unknown statement '" + mot + "'");
    }
  }

  void etat(const std::vector<std::string>& w) {
    static const std::set<std::string> kFse{"fse", "fs_", "f__"}, kDre{"dre", "dr_", "d__"},
        kLot{"lot", "lo_", "l__"}, kB2{"b2", "b_", "__"};
    if (courant == Objet::facture) {
      if (w.size() < 3) throw Erreur("'etat' of an invoice names the part and its suffix");
      const bool dre = w[1] == "DRE";
      if ((dre ? kDre : kFse).count(w[2]) == 0) throw Erreur("no suffix " + w[2] + " for " + w[1]);
      m.factures.back().partie(dre).etat = w[2];
    } else if (courant == Objet::lot && w.size() >= 2 && kLot.count(w[1])) {
      m.lots.back().etat = w[1];
    } else if (courant == Objet::b2 && w.size() >= 2 && kB2.count(w[1])) {
      m.b2s.back().etat = w[1];
    } else {
      throw Erreur("'etat' without a suffix of its item");
    }
  }

  // Declares n invoices with consecutive identifiers, each with an FSE part alone, and can group
  // them into lots. They enter the model as single declarations do, so duplicates are refused in
  // the same way.
  void masse(const std::vector<std::string>& w) {
    if (w.size() < 3) throw Erreur("'masse' needs a count and a first identifier");
    const long long n = std::stoll(w[1]);
    if (n < 1 || n > 999999) throw Erreur("'masse' makes 1 to 999999 invoices");
    if (!chiffres(w[2], 9)) throw Erreur("an invoice identifier has 9 digits: " + w[2]);
    long long taille = 0;
    std::string numero;
    if (w.size() >= 6 && w[3] == "lots") {
      taille = std::stoll(w[4]);
      numero = w[5];
      if (taille < 1 || taille > 999 || !chiffres(numero, 3))
        throw Erreur("'lots' takes a size of 1 to 999 and a 3-digit first lot");
    }
    for (long long i = 0; i < n; ++i) {
      const std::string id = id_suivant(w[2], i);
      ajouter_facture(nouvelle_facture(m, id, true, false));
      if (taille == 0) continue;
      // A lot opens at each multiple of taille: five invoices in lots of 2 starting at 010 give
      // 010 and 011 with two each and 012 with one. i = 0 keeps the first number.
      if (i % taille == 0) {
        if (i > 0) numero = lot_suivant(numero);
        ajouter_lot(nouveau_lot(m, numero));
      }
      m.lots.back().factures.push_back(id);
    }
  }
};

// --------------------------------------------------------------------------------------------
// Deriving the keys

void defauts_facture(const Modele& m, Facture& f) {
  Section& s = f.section;
  s.poser("Datetime", f.date + "00");
  s.poser("Date", f.date);
  s.poser("NumPS", m.ps);
  s.poser("Validation", "O");
  for (const bool dre : {false, true}) {
    const Partie& p = f.partie(dre);
    if (!p.presente) continue;
    const std::string nom = dre ? "DRE" : "FSE";
    s.poser("Regroup" + nom, regroupement(m, dre));
    s.poser("SHA256" + nom, sha256_hex(partie_claire(m, p)));
  }
  s.poser("Info", "Patient " + f.id);
}

std::string plain_lot(const Modele& m, const Lot& l) {
  std::string octets;
  // The records follow the order of the lot's list. The index is read directly because facture()
  // needs a model that is not const; deriver has already checked the identifiers.
  for (const auto& id : l.factures)
    octets += partie_claire(m, m.factures[m.index_factures.at(id)].partie(l.dre()));
  return octets;
}

// Also checks the links: a part may be in one lot, a lot in one B2 file, and neither kind of list
// may be empty. It sets en_lot and dans, from which construire chooses suffixes, so it must run
// once, before the files are built.
void deriver(Modele& m) {
  for (auto& f : m.factures) defauts_facture(m, f);
  for (auto& l : m.lots) {
    const bool dre = l.dre();
    const std::string partie = dre ? "DRE" : "FSE";
    Section& s = l.section;
    s.poser("Liste", "");
    std::string liste;
    for (const auto& id : l.factures) {
      Facture& f = m.facture(id);
      Partie& p = f.partie(dre);
      if (!p.presente) throw Erreur("invoice " + id + " has no " + partie + " part for lot " + l.numero);
      if (p.en_lot) throw Erreur("the " + partie + " part of " + id + " is in two lots");
      p.en_lot = true;
      liste += (liste.empty() ? "" : "+") + id;
      f.section.poser("Dans" + partie, l.numero);
      f.section.poser("Date_lot" + partie, l.date);
      f.section.poser("NbFact_lot" + partie, std::to_string(l.factures.size()));
      if (l.acquittement) f.section.poser("Erreur" + partie, *l.acquittement);
    }
    if (l.factures.empty()) throw Erreur("lot " + l.numero + " has no invoice");
    // The lot's Type is its first invoice's, as the source gives it.
    const Facture& premiere = m.facture(l.factures.front());
    s.poser("Liste", liste);
    // Type has no derived value, so it is looked up among the source's key lines, which are not
    // yet in the section. The last line for it counts, and an empty one leaves the lot without
    // Type.
    std::optional<std::string> type;
    for (const auto& x : premiere.surcharges)
      if (x.section.empty() && x.cle == "Type") type = x.valeur;
    if (type) s.poser("Type", *type);
    s.poser("Date", l.date);
    s.poser("NbFact", std::to_string(l.factures.size()));
    s.poser("NumEmet", "000000" + m.ps);
    if (dre) s.poser("Adresse", "DRE.IP0000001@0000000000");
    else s.poser("NumDest", "00000001000751");
    s.poser("Entete", partie);
    s.poser("Regroup", regroupement(m, dre));
    s.poser("Info", dre ? "Lot de DRE" : "Regime general CPAM 751");
    s.poser("SHA256Lot", sha256_hex(plain_lot(m, l)));
    if (l.acquittement) s.poser("Erreur", *l.acquittement);
  }
  for (auto& b : m.b2s) {
    if (b.lots.empty()) throw Erreur("B2 file " + b.nom + " has no lot");
    std::string liste;
    long long factures = 0;
    bool dre = false;
    for (const auto& n : b.lots) {
      Lot& l = m.lot(n);
      if (!l.dans.empty()) throw Erreur("lot " + n + " is in two B2 files");
      l.dans = b.nom;
      dre = l.dre();
      liste += (liste.empty() ? "" : "+") + n;
      factures += static_cast<long long>(l.factures.size());
      l.section.poser("Dans", b.nom);
      // The sending date goes down to the lot and its invoices, under EnvoiFSE or EnvoiDRE
      // according to the lot's kind.
      if (b.envoi) {
        l.section.poser("Envoi", *b.envoi);
        for (const auto& id : l.factures)
          m.facture(id).section.poser(std::string("Envoi") + (l.dre() ? "DRE" : "FSE"), *b.envoi);
      }
    }
    Section& s = b.section;
    s.poser("Liste", liste);
    s.poser("Type", dre ? "DRE/DR" : "FSE/B2");
    s.poser("NumPS", m.ps);
    if (!dre) {
      // The key is in Windows-1252 like the converted source, E9 being e with an acute accent. The
      // g after the escape is no hexadecimal digit, so the escape ends there.
      s.poser("R\xE9gime", "01");
      s.poser("Organisme_destinataire", "751");
    }
    char sujet[128];
    // For number 12345678, date 202401150930, section 001 and 5 invoices this gives
    // FSE/00000012345678/2024011509300000001/00005: the date, 00 and the file number on five
    // digits run together.
    std::snprintf(sujet, sizeof sujet, "%s/%s/%s00%05d/%05lld", dre ? "DRE" : "FSE",
                  ("000000" + m.ps).c_str(), b.date.c_str(), std::stoi(b.section.nom), factures);
    s.poser("SMTP_Subject", sujet);
    if (b.envoi) s.poser("Envoi", *b.envoi);
  }
}

// Applies the source's key lines in order, so the last one for a key wins. A section bearing the
// item's own name is the item's section; any other is created in autres on first mention, even if
// the line only removes a key.
void surcharger(Section& propre, std::vector<Section>& autres, const std::vector<Surcharge>& v) {
  for (const auto& s : v) {
    Section* cible = &propre;
    if (!s.section.empty() && s.section != propre.nom) {
      auto it = std::find_if(autres.begin(), autres.end(), [&](const Section& a) { return a.nom == s.section; });
      if (it == autres.end()) {
        autres.push_back(Section{s.section, {}});
        it = std::prev(autres.end());
      }
      cible = &*it;
    }
    if (s.valeur) cible->poser(s.cle, *s.valeur);
    else cible->retirer(s.cle);
  }
}

// --------------------------------------------------------------------------------------------
// Writing the tree

std::string suffixe_facture(const Partie& p, bool dre) {
  if (p.etat) return *p.etat;
  if (p.en_lot) return dre ? "dr_" : "fs_";
  return dre ? "dre" : "fse";
}

std::string controle(const std::string& cle, const std::string& valeur) {
  return std::string("[KORUM-Orbile]") + kCRLF + cle + "=" + valeur;
}

}  // namespace

// Exactly 128 bytes: shorter text is filled with spaces and longer text is cut.
std::string enregistrement(const std::string& texte) {
  return complete(texte, kEnregistrement, ' ');
}

Arbre construire(const std::string& source, const Cles& cles) {
  Lecteur lecteur;
  // Converted as a whole before the split into lines, so a conversion error carries no line
  // number.
  std::istringstream in(en_cp1252(source));
  int numero = 0;
  for (std::string l; std::getline(in, l);) {
    ++numero;
    try {
      lecteur.ligne(l);
    } catch (const Erreur& e) {
      throw Erreur("line " + std::to_string(numero) + ": " + e.what());
    } catch (const std::logic_error& e) {
      // std::stoi and std::stoll throw invalid_argument or out_of_range, both logic errors, on
      // text that is no number or does not fit.
      throw Erreur("line " + std::to_string(numero) + ": a number is expected");
    }
  }
  Modele& m = lecteur.m;
  // Runs when the whole source is read, so a lot may name invoices declared after it.
  deriver(m);
  Arbre a;
  a.dossiers = {m.rep_fse, m.rep_lots, m.rep_b2};
  // Fills both maps under the same path, as ecrire looks up the scrambled mark for every file. A
  // path set twice keeps the later content.
  const auto poser = [&](const std::string& chemin, std::string octets, bool brouille) {
    a.fichiers[chemin] = std::move(octets);
    a.brouilles[chemin] = brouille;
  };
  const Section type{"Type", {{"Format", "Standard"}}};

  for (auto& f : m.factures) {
    surcharger(f.section, f.autres, f.surcharges);
    const std::string tronc = m.rep_fse + "/File" + f.id;
    std::vector<const Section*> sections{&f.section};
    for (const auto& s : f.autres) sections.push_back(&s);
    poser(tronc + ".hif", texte_profil(sections), false);
    for (const bool dre : {false, true}) {
      const Partie& p = f.partie(dre);
      if (p.presente)
        poser(tronc + "." + suffixe_facture(p, dre), brouiller(partie_claire(m, p), cles), true);
    }
  }
  // gil and gib collect pointers for the global descriptors and outlive the loops below, so they
  // may point to sections in the model but not to the local autres.
  std::vector<const Section*> gil{&type}, gib{&type};
  for (auto& l : m.lots) {
    std::vector<Section> autres;
    surcharger(l.section, autres, l.surcharges);
    const std::string tronc = m.rep_lots + "/File0" + l.numero;
    const std::string suffixe = l.etat ? *l.etat : (l.dans.empty() ? "lot" : "lo_");
    poser(tronc + "." + suffixe, brouiller(plain_lot(m, l), cles), true);
    if (m.global) {
      gil.push_back(&l.section);
    } else {
      std::vector<const Section*> s{&type, &l.section};
      for (const auto& x : autres) s.push_back(&x);
      poser(tronc + ".hil", texte_profil(s), false);
    }
  }
  for (auto& b : m.b2s) {
    std::string octets;
    for (const auto& n : b.lots) octets += plain_lot(m, m.lot(n));
    // Set before surcharger so that the source can replace this digest like the other derived
    // keys.
    b.section.poser("SHA256Fic", sha256_hex(octets));
    std::vector<Section> autres;
    surcharger(b.section, autres, b.surcharges);
    const std::string suffixe = b.etat ? *b.etat : (b.envoi ? "b_" : "b2");
    poser(m.rep_b2 + "/" + b.nom + "." + suffixe, octets, false);
    if (m.global) {
      gib.push_back(&b.section);
    } else {
      std::vector<const Section*> s{&type, &b.section};
      for (const auto& x : autres) s.push_back(&x);
      poser(m.rep_b2 + "/" + b.nom + ".hib", texte_profil(s), false);
    }
  }
  if (m.global) {
    // The Type section is there from the start, so more than one entry means that at least one lot
    // was added.
    if (gil.size() > 1) poser(m.rep_lots + "/File.gil", texte_profil(gil), false);
    if (gib.size() > 1) poser(m.rep_b2 + "/File.gib", texte_profil(gib), false);
  }

  // Counters: the counter files in the profile form, the check copies as raw bytes.
  const auto compteur = [&](const char* nom) -> const Compteur* {
    const auto it = m.compteurs.find(nom);
    return it == m.compteurs.end() ? nullptr : &it->second;
  };
  const auto copie = [&](const Compteur& c, const std::string& chemin, const std::string& cle) {
    const std::string v = c.controle ? *c.controle : c.valeur;
    if (v != "-") poser(chemin, controle(cle, v), false);
  };
  if (const Compteur* c = compteur("fse")) {
    poser(m.rep_fse + "/Numero.rpf", controle("Numero_FSE", c->valeur), false);
    copie(*c, m.rep_fse + "/Numerob.rpf", "Numero_FSE");
  }
  const Compteur* lots_fse = compteur("lots_fse");
  const Compteur* lots_dre = compteur("lots_dre");
  if (lots_fse || lots_dre) {
    // Both lot counters share Numero.rpl, the FSE key first.
    std::string t = "[KORUM-Orbile]";
    if (lots_fse) t += kCRLF + std::string("Numero_Lots_FSE=") + lots_fse->valeur;
    if (lots_dre) t += kCRLF + std::string("Numero_Lots_DRE=") + lots_dre->valeur;
    poser(m.rep_lots + "/Numero.rpl", t, false);
    if (lots_fse) copie(*lots_fse, m.rep_lots + "/Numerob.rpl", "Numero_Lots_FSE");
    if (lots_dre) copie(*lots_dre, m.rep_lots + "/Numeroc.rpl", "Numero_Lots_DRE");
  }
  if (const Compteur* c = compteur("b2"))
    poser(m.rep_b2 + "/Numero.rpb", controle("Numero_B2", c->valeur), false);

  // Work files of an operation in progress.
  if (m.en_cours_lot) {
    std::string liste;
    for (const auto& id : m.en_cours_lot->second) liste += (liste.empty() ? "" : "+") + id;
    poser(m.rep_lots + "/En_cours.hix",
          "[" + m.en_cours_lot->first + "]" + kCRLF + "Liste=" + liste, false);
  }
  if (m.en_cours_b2) {
    std::string octets;
    // Lots named here must be declared, as lot() throws otherwise, unlike the invoices in
    // En_cours.hix.
    for (const auto& n : *m.en_cours_b2) octets += plain_lot(m, m.lot(n));
    poser(m.rep_b2 + "/En_cours.bx", octets, false);
  }
  return a;
}

// Makes the listed folders even when they stay empty, then replaces the files one by one. The
// first failure throws and leaves the files already written in place; other files in the folders
// are not removed.
void ecrire(const Arbre& arbre, const std::string& racine) {
  namespace fs = std::filesystem;
  using thelvane::plateforme::EchecRemplacement;
  for (const auto& d : arbre.dossiers) {
    std::error_code ec;
    fs::create_directories(fs::path(racine) / d, ec);
    if (ec) throw Erreur("cannot make the folder " + d);
  }
  for (const auto& [chemin, octets] : arbre.fichiers) {
    const fs::path cible = fs::path(racine) / chemin;
    std::error_code ec;
    fs::create_directories(cible.parent_path(), ec);
    // Scrambled files get owner-only access, plain ones are readable by others; at() relies on
    // construire having marked the path.
    const mode_t mode = arbre.brouilles.at(chemin) ? 0600 : 0644;
    if (thelvane::plateforme::remplacer_fichier(cible.string(), octets, mode) !=
        EchecRemplacement::aucun)
      throw Erreur("cannot write " + cible.string());
  }
}

}  // namespace dossiers
