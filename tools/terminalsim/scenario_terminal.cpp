// The scenario reader of the portable-terminal simulator (scenario_terminal.h). Every count and
// byte value is checked before it is used: a repeat count is at most 65535, a byte two hex
// digits, a text closed by its quote.
#include "scenario_terminal.h"

#include <algorithm>
#include <cctype>

namespace terminalsim {

namespace {

// Turns a scenario text into an ordered list of rules, then answers messages from that list.
// Scenario::lire cuts the text into lines, takes the comment and the use limit off each, and hands
// both sides to lire_octets, which gives flat bytes for the prefix and a list of pieces for the
// answer. Scenario::repondre scans the rules in order and builds the answer of the first usable
// one. It lowers that rule's remaining count, so the same message can get another answer later.
constexpr unsigned long REPETITION_MAX = 65535;

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// Returns -1 for a character that is no hexadecimal digit, so callers test the sign before using
// the value.
int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes decimal digits only, without sign or blank. Six digits at most keep v within 999999, so it
// cannot overflow before the comparison with the maximum. *valeur is written only on success.
bool nombre(std::string_view t, unsigned long maximum, unsigned long* valeur) {
  if (t.empty() || t.size() > 6) return false;
  unsigned long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > maximum) return false;
  *valeur = v;
  return true;
}

}  // namespace

// Without morceaux, octets must not be null; with it, octets is not used. Bytes are appended, and
// on false the output keeps the items read before the bad one.
bool lire_octets(std::string_view texte, Octets* octets, std::vector<Morceau>* morceaux) {
  // Fixed bytes go to the last fixed item when items are kept.
  auto fixes = [&]() -> Octets& {
    if (morceaux == nullptr) return *octets;
    // A new fixed piece starts only at the beginning or after a message piece: 00 00 [3+4] "OK"
    // gives three pieces, the two zeros sharing the first.
    if (morceaux->empty() || morceaux->back().du_message) morceaux->push_back({});
    return morceaux->back().octets;
  };
  std::size_t i = 0;
  while (i < texte.size()) {
    const char c = texte[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t fin = texte.find('"', i + 1);
      // There is no escape: the next quote closes the text.
      if (fin == std::string_view::npos) return false;
      Octets& o = fixes();
      o.insert(o.end(), texte.begin() + static_cast<std::ptrdiff_t>(i + 1),
               texte.begin() + static_cast<std::ptrdiff_t>(fin));
      i = fin + 1;
      continue;
    }
    if (c == '[') {
      const std::size_t fin = texte.find(']', i + 1);
      if (morceaux == nullptr || fin == std::string_view::npos) return false;
      const std::string_view dedans = texte.substr(i + 1, fin - i - 1);
      const std::size_t plus = dedans.find('+');
      unsigned long debut = 0, longueur = 0;
      // Both numbers stay within 65535, so the 16-bit casts below lose nothing.
      if (plus == std::string_view::npos || !nombre(dedans.substr(0, plus), REPETITION_MAX, &debut) ||
          !nombre(dedans.substr(plus + 1), REPETITION_MAX, &longueur))
        return false;
      Morceau m;
      m.du_message = true;
      m.debut = static_cast<uint16_t>(debut);
      m.longueur = static_cast<uint16_t>(longueur);
      morceaux->push_back(m);
      i = fin + 1;
      continue;
    }
    // The item runs to the next blank, so 20"x" is one item and is refused as a byte of more than
    // two characters.
    std::size_t fin = i;
    while (fin < texte.size() && !std::isspace(static_cast<unsigned char>(texte[fin]))) ++fin;
    const std::string_view item = texte.substr(i, fin - i);
    i = fin;
    const std::size_t etoile = item.find('*');
    // Without '*', etoile is npos and substr keeps the whole item; 20*3 gives the byte "20" and
    // the count 3.
    const std::string_view octet = item.substr(0, etoile);
    if (octet.size() != 2 || hexa(octet[0]) < 0 || hexa(octet[1]) < 0) return false;
    unsigned long fois = 1;
    if (etoile != std::string_view::npos && !nombre(item.substr(etoile + 1), REPETITION_MAX, &fois)) return false;
    Octets& o = fixes();
    o.insert(o.end(), fois, static_cast<uint8_t>(hexa(octet[0]) * 16 + hexa(octet[1])));
  }
  return true;
}

std::optional<Scenario> Scenario::lire(std::string_view texte, std::string* erreur) {
  Scenario s;
  int numero = 0;
  while (!texte.empty()) {
    const std::size_t fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    // A last line without a line feed takes all that remains, which ends the loop.
    texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
    ++numero;
    // A '#' inside a quoted text belongs to the text.
    bool dans_texte = false;
    for (std::size_t i = 0; i < ligne.size(); ++i) {
      if (ligne[i] == '"') dans_texte = !dans_texte;
      if (ligne[i] == '#' && !dans_texte) {
        ligne = ligne.substr(0, i);
        break;
      }
    }
    ligne = sans_blancs(ligne);
    if (ligne.empty()) continue;
    auto refuser = [&](const char* pourquoi) {
      if (erreur != nullptr) *erreur = "ligne " + std::to_string(numero) + ": " + pourquoi;
      return std::nullopt;
    };
    if (ligne.substr(0, 6) != "quand ") return refuser("une regle commence par \"quand\"");
    ligne.remove_prefix(6);
    const std::size_t deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) return refuser("\":\" manque entre le message et la reponse");
    Regle r;
    std::string_view reponse = ligne.substr(deux_points + 1);
    // The last " fois " is a limit only when no quote follows it: "A" fois 2 limits the rule,
    // while "A fois 2" wholly in quotes stays text.
    const std::size_t fois = reponse.rfind(" fois ");
    if (fois != std::string_view::npos && reponse.find('"', fois) == std::string_view::npos) {
      unsigned long n = 0;
      // Zero is refused because restantes == 0 marks a rule already used up.
      if (!nombre(sans_blancs(reponse.substr(fois + 6)), REPETITION_MAX, &n) || n == 0)
        return refuser("\"fois\" attend un nombre de 1 a 65535");
      r.restantes = static_cast<int>(n);
      reponse = reponse.substr(0, fois);
    }
    if (!lire_octets(ligne.substr(0, deux_points), &r.prefixe)) return refuser("message mal forme");
    if (!lire_octets(reponse, nullptr, &r.reponse)) return refuser("reponse mal formee");
    // A message piece counts its full length whatever the message, since repondre fills with
    // zeros. The answer's size is therefore known here: FF*65535 twice makes 131070 and is
    // refused.
    std::size_t taille = 0;
    for (const Morceau& m : r.reponse) taille += m.du_message ? m.longueur : m.octets.size();
    if (taille == 0 || taille > 0xFFFF) return refuser("une reponse a de 1 a 65535 octets");
    s.regles_.push_back(std::move(r));
  }
  return s;
}

Octets Scenario::repondre(const Octets& message) {
  for (Regle& r : regles_) {
    // The size test must come before std::equal, which reads as many message bytes as the prefix
    // has.
    if (r.restantes == 0 || r.prefixe.size() > message.size() ||
        !std::equal(r.prefixe.begin(), r.prefixe.end(), message.begin()))
      continue;
    // A rule without limit stays at -1 and is never used up.
    if (r.restantes > 0) --r.restantes;
    Octets reponse;
    for (const Morceau& m : r.reponse) {
      if (!m.du_message) {
        reponse.insert(reponse.end(), m.octets.begin(), m.octets.end());
        continue;
      }
      for (std::size_t k = 0; k < m.longueur; ++k) {
        const std::size_t p = std::size_t{m.debut} + k;
        reponse.push_back(p < message.size() ? message[p] : 0);
      }
    }
    return reponse;
  }
  return {0x02};
}

}  // namespace terminalsim
