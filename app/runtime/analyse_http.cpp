#include "analyse_http.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Where the body reader stands once the headers have ended.
enum EtatCorps : uint32_t {
  kEntetes = 0,     // still in the headers
  kLongueur,        // Content-Length body
  kJusquaFin,       // answer without length: the body runs to the end of the connection
  kTailleMorceau,   // reading a chunk-size line
  kDonneesMorceau,  // copying a chunk's data
  kFinMorceau,      // the CR LF after a chunk's data
  kRemorque,        // trailer lines after the last chunk, up to an empty line
  kComplet,
};

EtatCorps etat(const MessageHttp* m) { return static_cast<EtatCorps>(m->etat_corps); }
void definir_etat(MessageHttp* m, EtatCorps e) { m->etat_corps = e; }

bool commence_par(std::string_view texte, std::string_view debut) {
  if (texte.size() < debut.size()) return false;
  for (std::size_t i = 0; i < debut.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(texte[i])) !=
        std::tolower(static_cast<unsigned char>(debut[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// The value of a header line "Name: value"; empty when the line has no ":".
std::string_view valeur_entete(std::string_view ligne) {
  const std::size_t deux_points = ligne.find(':');
  if (deux_points == std::string_view::npos) return {};
  return sans_blancs(ligne.substr(deux_points + 1));
}

uint32_t nombre_decimal(std::string_view t) {
  uint64_t n = 0;
  std::size_t i = 0;
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) != 0; ++i) {
    n = n * 10 + static_cast<uint64_t>(t[i] - '0');
    if (n > UINT32_MAX) return 0;  // a number that does not fit does not parse
  }
  return static_cast<uint32_t>(n);
}

// The boundary parameter of a multipart Content-Type, quotes removed.
void lire_frontiere(std::string_view valeur, MessageHttp* m) {
  for (std::size_t i = 0; i + 9 <= valeur.size(); ++i) {
    if (!commence_par(valeur.substr(i), "boundary=")) continue;
    if (i > 0 && valeur[i - 1] != ';' && valeur[i - 1] != ' ' && valeur[i - 1] != '\t') continue;
    std::string_view f = valeur.substr(i + 9);
    if (!f.empty() && f.front() == '"') {
      f.remove_prefix(1);
      f = f.substr(0, f.find('"'));
    } else {
      f = f.substr(0, f.find_first_of("; \t"));
    }
    if (f.empty() || f.size() >= sizeof m->frontiere) return;
    std::memcpy(m->frontiere, f.data(), f.size());
    m->frontiere[f.size()] = '\0';
    return;
  }
}

// One header line (the line end removed, leading blanks skipped).
void lire_ligne_entete(std::string_view ligne, MessageHttp* m) {
  if (commence_par(ligne, "HTTP/")) {
    const std::size_t blanc = ligne.find(' ');
    if (blanc != std::string_view::npos) {
      m->statut = nombre_decimal(sans_blancs(ligne.substr(blanc)));
    }
  } else if (commence_par(ligne, "Content-Length")) {
    m->longueur_declaree = nombre_decimal(valeur_entete(ligne));
    m->longueur_donnee = 1;
  } else if (commence_par(ligne, "Transfer-Encoding")) {
    if (commence_par(valeur_entete(ligne), "chunked")) m->morceaux = 1;
  } else if (commence_par(ligne, "Content-Type")) {
    const std::string_view valeur = valeur_entete(ligne);
    if (commence_par(valeur, "multipart")) {
      m->multipart = 1;
      lire_frontiere(valeur, m);
    }
  } else if (commence_par(ligne, "Expect")) {
    const std::string_view valeur = valeur_entete(ligne);
    if (valeur.size() < sizeof m->attente) {
      // A line without ":" has no value at all (no bytes to copy from).
      if (!valeur.empty()) std::memcpy(m->attente, valeur.data(), valeur.size());
      m->attente[valeur.size()] = '\0';
    }
  }
}

// The headers have ended: choose how the body is read.
void fin_entetes(MessageHttp* m) {
  m->dans_entetes = 0;
  if (m->genre == 'G') {
    definir_etat(m, kComplet);
  } else if (m->genre == 'P') {
    // A request announcing "Expect" is answered before its body is sent.
    const bool sans_corps = m->longueur_declaree == 0 || m->attente[0] != '\0';
    definir_etat(m, sans_corps ? kComplet : kLongueur);
  } else if (m->morceaux != 0) {
    definir_etat(m, kTailleMorceau);
  } else if (m->longueur_donnee != 0) {
    definir_etat(m, m->longueur_declaree == 0 ? kComplet : kLongueur);
  } else {
    definir_etat(m, kJusquaFin);
  }
}

void ajouter(Tampon* sortie, const char* octets, uint32_t n) {
  if (sortie != nullptr && n > 0) AjouterTamponN(sortie, octets, n);
}

// A chunk-size line longer than this is refused.
constexpr std::size_t kTailleLigneMorceau = 31;

bool hexa(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A whole chunk-size line: hexadecimal digits, then optional blanks and an extension after
// ";". Anything else, or a size that does not fit in 32 bits, is an error.
bool lire_taille_morceau(std::string_view ligne, uint32_t* taille) {
  std::size_t i = 0;
  uint64_t n = 0;
  for (; i < ligne.size() && hexa(ligne[i]); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ligne[i])));
    n = n * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    if (n > UINT32_MAX) return false;
  }
  if (i == 0) return false;
  const std::string_view reste = sans_blancs(ligne.substr(i));
  if (!reste.empty() && reste.front() != ';') return false;
  *taille = static_cast<uint32_t>(n);
  return true;
}

// Collects one line across blocks into `ligne_entete`; true with the whole line in `ligne`
// once its end (CR, LF or CR LF) is consumed. Bytes of an overlong line beyond the room are
// dropped, and `trop_long` says so.
bool collecter_ligne(MessageHttp* m, char c, std::string_view* ligne, bool* trop_long) {
  if (m->cr_en_suspens != 0) {
    m->cr_en_suspens = 0;
    if (c == '\n') return false;  // the LF of a CR LF pair
  }
  if (c == '\r' || c == '\n') {
    m->cr_en_suspens = c == '\r' ? 1 : 0;
    *trop_long = m->longueur_ligne >= sizeof m->ligne_entete;
    const uint32_t n = std::min<uint32_t>(m->longueur_ligne, sizeof m->ligne_entete);
    *ligne = sans_blancs(std::string_view(m->ligne_entete, n));
    m->longueur_ligne = 0;
    return true;
  }
  if (m->longueur_ligne < sizeof m->ligne_entete) m->ligne_entete[m->longueur_ligne] = c;
  if (m->longueur_ligne < UINT32_MAX) ++m->longueur_ligne;
  return false;
}

// Decides the kind from the first bytes; 0 while they are still a prefix of a known start.
char genre_message(std::string_view debut, bool* indecis) {
  static constexpr std::pair<std::string_view, char> kGenres[] = {
      {"GET ", 'G'}, {"POST ", 'P'}, {"HTTP/", 'H'}};
  *indecis = false;
  for (const auto& [prefixe, genre] : kGenres) {
    if (debut.size() >= prefixe.size()) {
      if (debut.substr(0, prefixe.size()) == prefixe) return genre;
    } else if (prefixe.substr(0, debut.size()) == debut) {
      *indecis = true;
    }
  }
  return 0;
}

// Feeds the body bytes [i, n) of a block; the index after what was consumed.
void lire_corps(const char* bloc, uint32_t n, uint32_t i, MessageHttp* m, Tampon* sortie) {
  while (i < n && m->erreur == 0) {
    switch (etat(m)) {
      case kLongueur: {
        // `reste_morceau` counts the body bytes taken so far.
        const uint32_t reste =
            m->longueur_declaree - std::min(m->longueur_declaree, m->reste_morceau);
        const uint32_t pris = std::min(reste, n - i);
        ajouter(sortie, bloc + i, pris);
        m->reste_morceau += pris;
        i += pris;
        if (m->reste_morceau >= m->longueur_declaree) definir_etat(m, kComplet);
        if (pris == 0) return;
        break;
      }
      case kJusquaFin:
        ajouter(sortie, bloc + i, n - i);
        return;
      case kTailleMorceau: {
        std::string_view ligne;
        bool trop_long = false;
        if (collecter_ligne(m, bloc[i++], &ligne, &trop_long)) {
          uint32_t taille = 0;
          if (trop_long || ligne.size() > kTailleLigneMorceau ||
              !lire_taille_morceau(ligne, &taille)) {
            m->erreur = 1;
            return;
          }
          if (taille == 0) {
            m->morceaux = 0;
            definir_etat(m, kRemorque);
          } else {
            m->reste_morceau = taille;
            definir_etat(m, kDonneesMorceau);
          }
        }
        break;
      }
      case kDonneesMorceau: {
        if (m->cr_en_suspens != 0) {  // the size line ended on CR: skip its LF
          m->cr_en_suspens = 0;
          if (bloc[i] == '\n') {
            ++i;
            break;
          }
        }
        const uint32_t pris = std::min(m->reste_morceau, n - i);
        ajouter(sortie, bloc + i, pris);
        m->reste_morceau -= pris;
        i += pris;
        if (m->reste_morceau == 0) {
          m->reste_fin_morceau = 2;
          definir_etat(m, kFinMorceau);
        }
        break;
      }
      case kFinMorceau: {
        // CR LF after the data (a lone LF is taken as well).
        const char c = bloc[i++];
        if (m->reste_fin_morceau == 2 && c == '\r') {
          m->reste_fin_morceau = 1;
        } else if (c == '\n') {
          m->reste_fin_morceau = 0;
          definir_etat(m, kTailleMorceau);
        } else {
          m->erreur = 1;
          return;
        }
        break;
      }
      case kRemorque: {
        if (m->dernier_morceau != 0) {  // the empty line ended on CR: its LF closes the message
          m->cr_en_suspens = 0;
          if (bloc[i] == '\n') ++i;
          definir_etat(m, kComplet);
          break;
        }
        std::string_view ligne;
        bool trop_long = false;
        if (collecter_ligne(m, bloc[i++], &ligne, &trop_long) && ligne.empty() && !trop_long) {
          if (m->cr_en_suspens != 0) {
            m->dernier_morceau = 1;
          } else {
            definir_etat(m, kComplet);
          }
        }
        break;
      }
      case kEntetes:
      case kComplet:
        return;
    }
  }
}

}  // namespace

void Http_InitMessage(MessageHttp* message) {
  std::memset(message, 0, sizeof *message);
  message->dans_entetes = 1;
}

int32_t Http_AjouterRecu(const char* bloc, uint32_t longueur, MessageHttp* m, Tampon* sortie) {
  if (m->erreur != 0 || etat(m) == kComplet) return 1;
  uint32_t i = 0;
  if (m->genre == 0) {
    // The kind is read from the first bytes, which may come split over blocks: they wait in
    // the line buffer until they decide.
    while (i < longueur && m->longueur_ligne < 5) m->ligne_entete[m->longueur_ligne++] = bloc[i++];
    bool indecis = false;
    m->genre = genre_message(std::string_view(m->ligne_entete, m->longueur_ligne), &indecis);
    m->recu += i;
    if (m->genre == 0) {
      if (indecis) return 0;
      definir_etat(m, kComplet);  // not an HTTP message: nothing to wait for
      return 1;
    }
  }
  m->recu += longueur - i;
  while (i < longueur && m->dans_entetes != 0) {
    std::string_view ligne;
    bool trop_long = false;
    if (!collecter_ligne(m, bloc[i++], &ligne, &trop_long)) continue;
    if (ligne.empty() && !trop_long) {
      fin_entetes(m);
    } else if (!trop_long) {
      lire_ligne_entete(ligne, m);
    }
  }
  if (m->dans_entetes == 0) {
    const uint32_t octets = longueur - std::min(longueur, i);
    m->octets_corps += octets;
    // A CR LF header end leaves its LF pending: it is not a body byte.
    const bool corps_brut = etat(m) == kLongueur || etat(m) == kJusquaFin;
    if (m->cr_en_suspens != 0 && corps_brut && i < longueur) {
      m->cr_en_suspens = 0;
      if (bloc[i] == '\n') {
        ++i;
        --m->octets_corps;
      }
    }
    lire_corps(bloc, longueur, i, m, sortie);
  }
  return m->erreur != 0 || etat(m) == kComplet ? 1 : 0;
}

int32_t Http_FinConnexion(MessageHttp* m) {
  m->fin_connexion = 1;
  if (m->erreur != 0 || m->dans_entetes != 0) return 0;
  if (etat(m) == kJusquaFin) definir_etat(m, kComplet);
  return etat(m) == kComplet ? 1 : 0;
}

Tampon* Http_PartieCorps(const MessageHttp* m, Tampon* corps, uint32_t n) {
  if (corps == nullptr || n == 0) return nullptr;
  if (m->multipart == 0) return n == 1 ? corps : nullptr;
  if (m->frontiere[0] == '\0') return nullptr;
  const std::string_view texte(corps->texte, corps->longueur);
  const std::string delimiteur = std::string("--") + m->frontiere;
  // The delimiters are the lines "--boundary" (the first may open the body); the content of
  // a part runs from after its headers' empty line to the CR LF before the next delimiter.
  auto delimiteur_a = [&](std::size_t depuis) -> std::size_t {
    for (std::size_t p = texte.find(delimiteur, depuis); p != std::string_view::npos;
         p = texte.find(delimiteur, p + 1)) {
      if (p == 0 || texte[p - 1] == '\n') return p;
    }
    return std::string_view::npos;
  };
  std::size_t p = delimiteur_a(0);
  for (uint32_t k = 1; k < n && p != std::string_view::npos; ++k) {
    p = delimiteur_a(p + delimiteur.size());
  }
  if (p == std::string_view::npos) return nullptr;
  p += delimiteur.size();
  if (texte.substr(p, 2) == "--") return nullptr;  // the closing delimiter: no such part
  const std::size_t entetes = texte.find("\r\n\r\n", p);
  if (entetes == std::string_view::npos) return nullptr;
  const std::size_t debut = entetes + 4;
  const std::size_t suivant = delimiteur_a(debut);
  if (suivant == std::string_view::npos) return nullptr;
  std::size_t fin = suivant;
  if (fin >= debut + 1 && texte[fin - 1] == '\n') --fin;
  if (fin >= debut + 1 && texte[fin - 1] == '\r') --fin;
  Tampon* partie = NouveauTamponTaille(static_cast<uint32_t>(fin - debut));
  if (partie != nullptr) {
    AffecterTamponN(partie, texte.data() + debut, static_cast<uint32_t>(fin - debut));
  }
  return partie;
}
