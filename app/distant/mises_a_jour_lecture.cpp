#include "mises_a_jour_lecture.h"

#include <cctype>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kVersionMax = 15;
constexpr std::size_t kFichierMax = 31;
constexpr uint64_t kLongueurMax = 1ULL << 40;

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view sans_blancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A plain decimal number within kLongueurMax; false otherwise.
bool decimal(std::string_view s, uint64_t* valeur) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > kLongueurMax) return false;
  }
  *valeur = v;
  return true;
}

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the chunked body in `s`. 1 complete, 0 more bytes needed, -1 malformed.
int decoder_morceaux(std::string_view s, std::string* corps) {
  std::size_t p = 0;
  for (;;) {
    const std::size_t fin_ligne = s.find("\r\n", p);
    if (fin_ligne == std::string_view::npos) return s.size() - p > 1024 ? -1 : 0;
    std::string_view ligne = s.substr(p, fin_ligne - p);
    const std::size_t extension = ligne.find(';');
    if (extension != std::string_view::npos) ligne = ligne.substr(0, extension);
    ligne = sans_blancs(ligne);
    if (ligne.empty() || ligne.size() > 10) return -1;
    uint64_t taille = 0;
    for (char c : ligne) {
      const int h = chiffre_hexa(c);
      if (h < 0) return -1;
      taille = taille * 16 + static_cast<uint64_t>(h);
    }
    if (taille > kLongueurMax) return -1;
    p = fin_ligne + 2;
    if (taille == 0) {
      // Trailer lines up to an empty line.
      for (;;) {
        const std::size_t f = s.find("\r\n", p);
        if (f == std::string_view::npos) return s.size() - p > 8192 ? -1 : 0;
        if (f == p) return 1;
        p = f + 2;
      }
    }
    if (s.size() - p < taille + 2) return 0;
    corps->append(s.data() + p, taille);
    p += taille;
    if (s.substr(p, 2) != "\r\n") return -1;
    p += 2;
  }
}

}  // namespace

ReponseHttp ReponseHttp_Lire(std::string_view bloc, bool fin) {
  ReponseHttp r;
  const auto invalide = [&r]() {
    r.invalide = true;
    r.complete = false;
    r.corps.clear();
    return r;
  };
  // Status line.
  const std::size_t fin_statut = bloc.find('\n');
  if (fin_statut == std::string_view::npos) {
    if (bloc.size() > 8192 || (bloc.size() >= 5 && bloc.substr(0, 5) != "HTTP/")) return invalide();
    return fin ? invalide() : r;
  }
  std::string_view statut = bloc.substr(0, fin_statut);
  if (!statut.empty() && statut.back() == '\r') statut.remove_suffix(1);
  if (statut.substr(0, 5) != "HTTP/") return invalide();
  const std::size_t blanc = statut.find(' ');
  if (blanc == std::string_view::npos || statut.size() < blanc + 4) return invalide();
  int32_t code = 0;
  for (std::size_t i = blanc + 1; i < blanc + 4; ++i) {
    if (statut[i] < '0' || statut[i] > '9') return invalide();
    code = code * 10 + (statut[i] - '0');
  }
  if (code < 100 || (statut.size() > blanc + 4 && statut[blanc + 4] != ' ')) return invalide();
  r.statut = code;

  // Headers up to the empty line.
  std::size_t p = fin_statut + 1;
  bool longueur_vue = false;
  uint64_t longueur = 0;
  bool morceaux = false;
  for (;;) {
    const std::size_t f = bloc.find('\n', p);
    if (f == std::string_view::npos) {
      if (bloc.size() - p > 8192) return invalide();
      return fin ? invalide() : r;
    }
    std::string_view ligne = bloc.substr(p, f - p);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    p = f + 1;
    if (ligne.empty()) break;
    const std::size_t deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) return invalide();
    const std::string_view nom = ligne.substr(0, deux_points);
    const std::string_view valeur = sans_blancs(ligne.substr(deux_points + 1));
    if (egal_sans_casse(nom, "Content-Length")) {
      uint64_t v = 0;
      if (!decimal(valeur, &v) || (longueur_vue && v != longueur)) return invalide();
      longueur_vue = true;
      longueur = v;
    } else if (egal_sans_casse(nom, "Transfer-Encoding")) {
      if (!egal_sans_casse(valeur, "chunked")) return invalide();
      morceaux = true;
    }
  }
  if (morceaux && longueur_vue) return invalide();
  r.entetes = true;
  const std::string_view reste = bloc.substr(p);
  if (morceaux) {
    const int etat = decoder_morceaux(reste, &r.corps);
    if (etat < 0 || (etat == 0 && fin)) return invalide();
    r.complete = etat == 1;
    if (!r.complete) r.corps.clear();
    return r;
  }
  if (longueur_vue) {
    if (reste.size() >= longueur) {
      r.corps.assign(reste.data(), longueur);
      r.complete = true;
      return r;
    }
    if (fin) return invalide();
    return r;
  }
  // Neither length nor chunks: the body runs to the end of the connection.
  r.corps.assign(reste.data(), reste.size());
  r.complete = fin;
  return r;
}

namespace {

// The numeric components of a version; false when it is not a version.
bool composantes(const char* texte, std::vector<uint32_t>* sortie) {
  if (texte == nullptr || *texte == '\0') return false;
  uint64_t v = 0;
  int chiffres = 0;
  for (const char* c = texte;; ++c) {
    if (*c == '.' || *c == '\0') {
      if (chiffres == 0) return false;
      sortie->push_back(static_cast<uint32_t>(v));
      if (*c == '\0') return true;
      v = 0;
      chiffres = 0;
    } else if (*c >= '0' && *c <= '9') {
      if (++chiffres > 9) return false;
      v = v * 10 + static_cast<uint64_t>(*c - '0');
    } else {
      return false;
    }
  }
}

bool nom_nu(std::string_view nom) {
  if (nom.empty() || nom == "." || nom == "..") return false;
  for (char c : nom)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return nom.find("..") == std::string_view::npos;
}

}  // namespace

int32_t Version_ComparerIndex(const char* courante, const char* candidat) {
  std::vector<uint32_t> a;
  std::vector<uint32_t> b;
  if (!composantes(courante, &a) || !composantes(candidat, &b)) return 0;
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t x = i < a.size() ? a[i] : 0;
    const uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return y > x ? 1 : 0;
  }
  return 0;
}

MiseAJourIndex IndexMaj_Chercher(std::string_view index, std::string_view produit,
                                 std::string_view version) {
  MiseAJourIndex r;
  const std::string courante(version.substr(0, kVersionMax));
  std::size_t p = 0;
  while (p < index.size()) {
    std::size_t f = index.find_first_of("\r\n", p);
    if (f == std::string_view::npos) f = index.size();
    std::string_view ligne = index.substr(p, f - p);
    p = f + 1;
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t')) ligne.remove_prefix(1);
    if (ligne.empty()) continue;
    std::vector<std::string_view> elements;
    std::size_t d = 0;
    for (;;) {
      const std::size_t s = ligne.find_first_of("+,", d);
      elements.push_back(ligne.substr(d, s == std::string_view::npos ? s : s - d));
      if (s == std::string_view::npos) break;
      d = s + 1;
    }
    const std::string_view nom = elements[0];
    const std::string_view v = elements.size() > 1 ? elements[1] : elements[0];
    const std::string_view fichier = elements.size() > 2 ? elements[2] : std::string_view();
    if (nom != produit || v.size() > kVersionMax || fichier.size() > kFichierMax) continue;
    if (!fichier.empty() && !nom_nu(fichier)) continue;
    const std::string candidat(v);
    if (Version_ComparerIndex(courante.c_str(), candidat.c_str()) != 1) continue;
    r.trouvee = true;
    r.version = candidat;
    r.fichier = std::string(fichier);
    return r;
  }
  return r;
}
