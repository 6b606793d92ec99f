#include "enregistrements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"

namespace {

namespace pf = thelvane::plateforme;

constexpr std::size_t kEntreesMax = 1024;   // layout entries looked at
constexpr std::size_t kLongueurMax = 1024;  // bytes of one record, CR LF included

struct EtatFiches {
  int32_t dernier = 0;   // number of the record found by the last read, or the count read
  bool trouve = false;   // the last read found a record
  int32_t erreur = 0;    // the last read met a stretch that is not a record
};

EtatFiches& etat() {
  static EtatFiches e;
  return e;
}

struct Disposition {
  std::vector<std::size_t> largeurs;
  std::size_t longueur = 0;  // bytes of a record
};

// The layout, or nothing when no record fits in 1 024 bytes.
std::optional<Disposition> disposition_de(const int32_t* largeurs) {
  if (largeurs == nullptr) return std::nullopt;
  Disposition d;
  for (std::size_t i = 0; i < kEntreesMax && largeurs[i] >= 0; ++i) {
    d.largeurs.push_back(static_cast<std::size_t>(largeurs[i]));
    d.longueur += static_cast<std::size_t>(largeurs[i]) + 1;
    if (d.longueur > kLongueurMax) return std::nullopt;
  }
  if (d.largeurs.empty()) return std::nullopt;
  d.longueur += 1;
  if (d.longueur > kLongueurMax) return std::nullopt;
  return d;
}

// "<directory>/<name>[.<extension>]", or nothing when the directory does not exist.
std::optional<std::string> chemin_de(const char* repertoire, const char* nom,
                                     const char* extension) {
  if (repertoire == nullptr || nom == nullptr) return std::nullopt;
  std::string dossier(repertoire);
  if (!dossier.empty() && dossier.back() == '/') dossier.pop_back();
  if (!RepertoireExiste(dossier.empty() ? "/" : dossier.c_str())) return std::nullopt;
  std::string chemin = dossier + "/" + nom;
  if (extension != nullptr && extension[0] != '\0') chemin += std::string(".") + extension;
  return chemin;
}

std::string_view sans_blancs_fin(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// One stretch of the file: a well-formed record (numbered from 1) or bytes that are not one.
struct Troncon {
  std::string_view octets;  // as they stand in the file
  int32_t numero;           // 0 for a stretch that is not a record
};

// Walks the file's stretches in order; `visiter` answers true to stop.
template <typename Visite>
void parcourir(std::string_view contenu, std::size_t longueur, Visite visiter) {
  std::size_t place = 0;
  int32_t numero = 0;
  while (place < contenu.size()) {
    const std::string_view reste = contenu.substr(place);
    std::size_t taille = 0;
    bool bien_forme = false;
    if (reste.size() >= longueur && reste[longueur - 2] == '\r' && reste[longueur - 1] == '\n' &&
        reste.substr(0, longueur - 1).find('\n') == std::string_view::npos) {
      taille = longueur;
      bien_forme = true;
    } else {
      // Not a record: take it up to its next line end and start again after it.
      const std::size_t lf = reste.find('\n');
      taille = lf == std::string_view::npos ? reste.size() : lf + 1;
    }
    if (bien_forme) ++numero;
    if (visiter(Troncon{reste.substr(0, taille), bien_forme ? numero : 0})) return;
    place += taille;
  }
}

// A record's text before its CR, and its key: cut at the key's width and without its trailing
// blanks when a "," follows the key, else the whole text.
struct Fiche {
  std::string_view texte;
  std::string_view cle;
};

Fiche fiche_de(std::string_view enregistrement, const Disposition& d) {
  Fiche f;
  f.texte = enregistrement.substr(0, enregistrement.size() - 2);
  const std::size_t l0 = d.largeurs[0];
  f.cle = l0 < f.texte.size() && f.texte[l0] == ',' ? sans_blancs_fin(f.texte.substr(0, l0))
                                                     : f.texte;
  return f;
}

// Field n without its trailing blanks; an empty text beyond the layout; nothing when the byte
// after the field is not "," (the record is then passed over).
std::optional<std::string_view> champ_de(const Fiche& f, int32_t n, const Disposition& d) {
  if (n == 0) return f.cle;
  if (n < 0 || static_cast<std::size_t>(n) >= d.largeurs.size()) return std::string_view();
  std::size_t debut = 0;
  for (int32_t i = 0; i < n; ++i) debut += d.largeurs[static_cast<std::size_t>(i)] + 1;
  const std::size_t fin = debut + d.largeurs[static_cast<std::size_t>(n)];
  const bool dernier = static_cast<std::size_t>(n) + 1 == d.largeurs.size();
  if (!dernier && f.texte[fin] != ',') return std::nullopt;
  return sans_blancs_fin(f.texte.substr(debut, fin - debut));
}

bool egale_masque(std::string_view a, std::string_view b) {
  return Chaine_EgaleMasque(a.data(), a.size(), b.data(), b.size()) != 0;
}

void copier(char* tampon, uint32_t taille, std::string_view texte) {
  if (tampon != nullptr && taille > 0) Chaine_CopierZ(tampon, taille, texte.data(), texte.size());
}

// The walk shared by both reads: `correspond` tells whether a record is the one looked for.
// Sets the last record number, the found flag and the format error indicator.
template <typename Correspondance>
int lire(const char* repertoire, const char* nom, const char* extension,
         const int32_t* largeurs, Correspondance correspond) {
  EtatFiches& e = etat();
  e.dernier = 0;
  e.trouve = false;
  e.erreur = 0;
  const auto d = disposition_de(largeurs);
  const auto chemin = chemin_de(repertoire, nom, extension);
  if (!d || !chemin) return 0;
  const auto contenu = Fichier_LireTout(*chemin);
  if (!contenu) return 0;
  int32_t compte = 0;
  parcourir(*contenu, d->longueur, [&](const Troncon& t) {
    if (t.numero == 0) {
      e.erreur = 1;
      return false;
    }
    compte = t.numero;
    if (!correspond(fiche_de(t.octets, *d), *d)) return false;
    e.trouve = true;
    return true;
  });
  e.dernier = compte;
  return e.trouve ? 1 : 0;
}

}  // namespace

int Fiche_Lire(const char* cle, int32_t longueurCle, int32_t champ, const char* repertoire,
               const char* nom, const char* extension, const int32_t* disposition,
               char* tampon, uint32_t taille) {
  const std::string_view donnee =
      cle == nullptr || longueurCle < 0 ? std::string_view()
                                        : std::string_view(cle, static_cast<std::size_t>(longueurCle));
  // The record's bytes live only during the walk: the field is copied when it is found.
  return lire(repertoire, nom, extension, disposition, [&](const Fiche& f, const Disposition& d) {
    if (!egale_masque(f.cle, donnee)) return false;
    const auto c = champ_de(f, champ, d);
    if (!c) return false;
    copier(tampon, taille, *c);
    return true;
  });
}

int Fiche_ChercherParChamp(const char* valeur, int32_t champ, const char* repertoire,
                           const char* nom, const char* extension, const int32_t* disposition,
                           char* tampon, uint32_t taille) {
  const std::string_view cherche = valeur == nullptr ? std::string_view() : valeur;
  return lire(repertoire, nom, extension, disposition,
              [&](const Fiche& f, const Disposition& d) {
                copier(tampon, taille, f.cle);
                const auto c = champ_de(f, champ, d);
                return c && egale_masque(*c, cherche);
              });
}

int Fiche_Supprimer(const char* cle, int32_t longueurCle, const char* repertoire,
                    const char* nom, const char* extension, const int32_t* disposition) {
  EtatFiches& e = etat();
  // Only the record that the last read found, and only under the key it was found by: a failed
  // read, or another key, deletes nothing.
  if (!e.trouve || cle == nullptr || longueurCle < 0) return 0;
  const std::string_view donnee(cle, static_cast<std::size_t>(longueurCle));
  const auto d = disposition_de(disposition);
  const auto chemin = chemin_de(repertoire, nom, extension);
  if (!d || !chemin) return 0;
  const auto contenu = Fichier_LireTout(*chemin);
  if (!contenu) return 0;

  std::string copie;
  copie.reserve(contenu->size());
  bool retire = false;
  parcourir(*contenu, d->longueur, [&](const Troncon& t) {
    if (t.numero != 0 && t.numero == e.dernier && egale_masque(fiche_de(t.octets, *d).cle, donnee)) {
      retire = true;
    } else {
      copie.append(t.octets);
    }
    return false;
  });
  if (!retire) return 0;

  if (pf::remplacer_fichier(*chemin, copie, pf::mode_conserve(*chemin, 0644)) !=
      pf::EchecRemplacement::aucun)
    return 0;
  e.trouve = false;
  return 1;
}

int32_t Fiche_ErreurFormat() { return etat().erreur; }
