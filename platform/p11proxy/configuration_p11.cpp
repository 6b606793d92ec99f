#include "configuration_p11.h"

#include <cctype>
#include <charconv>

namespace p11proxy {

namespace {

constexpr std::size_t TAILLE_NOM_MAX = 255;

std::string_view rogner(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lire_hexa(std::string_view v, std::vector<uint8_t>* octets) {
  std::string chiffres;
  for (char c : v) {
    if (c == ' ') continue;
    if (chiffre_hexa(c) < 0) return false;
    chiffres += c;
  }
  if (chiffres.empty() || chiffres.size() % 2 != 0 || chiffres.size() > 2 * 33) return false;
  octets->clear();
  for (std::size_t i = 0; i < chiffres.size(); i += 2)
    octets->push_back(static_cast<uint8_t>(chiffre_hexa(chiffres[i]) * 16 + chiffre_hexa(chiffres[i + 1])));
  return true;
}

}  // namespace

std::optional<Configuration> lire_configuration(std::string_view texte, std::string* erreur) {
  Configuration c;
  int numero = 0;
  auto refus = [&](const char* raison) -> std::optional<Configuration> {
    if (erreur != nullptr) *erreur = "line " + std::to_string(numero) + ": " + raison;
    return std::nullopt;
  };
  while (!texte.empty()) {
    ++numero;
    const std::size_t fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
    ligne = rogner(ligne);
    if (ligne.empty() || ligne.front() == '#') continue;
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) return refus("no '='");
    const std::string_view cle = rogner(ligne.substr(0, egal));
    const std::string_view valeur = rogner(ligne.substr(egal + 1));
    if (valeur.find('\0') != std::string_view::npos) return refus("NUL in a value");
    if (cle == "softhsm") {
      if (valeur.empty() || valeur.front() != '/') return refus("softhsm needs an absolute path");
      c.softhsm = valeur;
    } else if (cle == "softhsm_conf") {
      if (valeur.empty() || valeur.front() != '/') return refus("softhsm_conf needs an absolute path");
      c.softhsm_conf = valeur;
    } else if (cle == "jeton") {
      if (valeur.empty() || valeur.size() > 32) return refus("a token label has 1 to 32 characters");
      c.jeton = valeur;
    } else if (cle == "lecteurs") {
      if (valeur != "pcsc") return refus("lecteurs takes only pcsc");
      c.pcsc = true;
    } else if (cle == "lecteur") {
      LecteurFixe l;
      std::string_view reste = valeur;
      std::vector<std::string_view> champs;
      for (;;) {
        const std::size_t barre = reste.find('|');
        champs.push_back(rogner(reste.substr(0, barre)));
        if (barre == std::string_view::npos) break;
        reste = reste.substr(barre + 1);
      }
      if (champs.size() < 2 || champs.size() > 3) return refus("lecteur = <name> | <file> [| <label>]");
      if (champs[0].empty() || champs[0].size() > TAILLE_NOM_MAX) return refus("a reader name has 1 to 255 characters");
      if (champs[1].empty() || champs[1].front() != '/') return refus("a presence file needs an absolute path");
      if (champs.size() == 3 && (champs[2].empty() || champs[2].size() > 32))
        return refus("a token label has 1 to 32 characters");
      l.nom = champs[0];
      l.fichier_presence = champs[1];
      if (champs.size() == 3) l.jeton = champs[2];
      for (const LecteurFixe& autre : c.lecteurs)
        if (autre.nom == l.nom) return refus("a reader named twice");
      c.lecteurs.push_back(std::move(l));
    } else if (cle == "atr") {
      if (!lire_hexa(valeur, &c.atr)) return refus("atr takes 1 to 33 hexadecimal bytes");
    } else if (cle == "prefixe_vrm") {
      if (valeur != "0" && valeur != "1") return refus("prefixe_vrm is 0 or 1");
      c.prefixe_vrm = valeur == "1";
    } else if (cle == "code_lecteur") {
      if (valeur.size() > 64) return refus("code_lecteur has at most 64 characters");
      c.code_lecteur = std::string(valeur);
    } else if (cle == "essais") {
      int n = 0;
      const auto [p, ec] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), n);
      if (ec != std::errc{} || p != valeur.data() + valeur.size() || n < 1 || n > 15)
        return refus("essais is 1 to 15");
      c.essais = n;
    } else {
      return refus("unknown key");
    }
  }
  if (c.pcsc && !c.lecteurs.empty()) return refus("lecteurs = pcsc and lecteur lines exclude each other");
  return c;
}

}  // namespace p11proxy
