#pragma once
// Test support of the rules engine: the test norm loaded as a referential with a read view, a
// norm made from the sources with one line changed, and the rows of the rule table read from the
// norm's sources (the expected error codes, labels, override codes and indicators).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "constructeur_vod.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "referentiel_test.h"
#include "support_test.h"

namespace regles::test {

// One change of the norm's sources: `avant` replaced by `apres` in the included source `fichier`.
struct Changement {
  std::string fichier, avant, apres;
};

// The norm built from its sources with the changes made (or, from `racine`, the modifications
// file).
inline std::string normeChangee(const std::vector<Changement>& changements,
                                const std::string& racine = "table_v2.txt") {
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
  auto lire = [&](const std::string& nom) {
    std::string t = thelvane::test::lire_fichier(dossier + nom);
    for (const Changement& c : changements) {
      if (c.fichier != nom) continue;
      const std::size_t p = t.find(c.avant);
      if (p == std::string::npos) throw std::runtime_error("line to change not found in " + nom);
      t.replace(p, c.avant.size(), c.apres);
    }
    return t;
  };
  const vodbin::Octets o = vodbin::construire(lire(racine), {}, lire);
  return std::string(o.begin(), o.end());
}

// The norm's sources with `avant` replaced by `apres` in the included source `fichier`.
inline std::string normeChangee(const std::string& fichier, const std::string& avant, const std::string& apres) {
  return normeChangee(std::vector<Changement>{{fichier, avant, apres}});
}

// A referential loaded from the norm (or the bytes given) and one read view holding its access.
struct Norme {
  vod::test::referentiel::Dossiers d;
  Referentiel r;
  std::unique_ptr<LectureDonnees> lecture;
  // `modifications`: the bytes of the user's modifications file, none when empty.
  explicit Norme(const std::string& reference = vod::test::referentiel::norme(),
                 const std::string& modifications = {}) {
    d.ecrireReference(reference);
    if (!modifications.empty()) d.ecrireModifications(modifications);
    if (r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000") != vod::VOD_OK)
      throw std::runtime_error("the norm does not load");
    lecture = std::make_unique<LectureDonnees>(&r);
    if (lecture->verrouillerLecture() != vod::VOD_OK) throw std::runtime_error("no read access");
  }
  ~Norme() { lecture->libererAcces(); }
};

// One row of the rule table as its source gives it (texts in Windows-1252 as the file has them).
struct RegleSource {
  std::string libelle, format, outrepassable, code, indicateur;
};

// The quoted texts of a source line, in order (\" and \\ undone; the sources of these rows are
// plain ASCII).
inline std::vector<std::string> textesCites(const std::string& ligne) {
  std::vector<std::string> textes;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    if (ligne[i] != '"') continue;
    std::string t;
    for (++i; i < ligne.size() && ligne[i] != '"'; ++i) t += ligne[i] == '\\' ? ligne[++i] : ligne[i];
    textes.push_back(t);
  }
  return textes;
}

// The row of `identifiant` in the norm's rule table; the indicator is empty when blank.
inline RegleSource regleSource(const std::string& identifiant) {
  const std::string source = thelvane::test::lire_fichier(thelvane::test::dossier_sources() +
                                                          "/fixtures/vod/norme/t034_informations_regles.txt");
  const std::string cle = "LIGNE F9:\"" + identifiant + "\"";
  const std::size_t p = source.find(cle);
  if (p == std::string::npos) throw std::runtime_error("no rule row " + identifiant);
  const std::vector<std::string> t = textesCites(source.substr(p, source.find('\n', p) - p));
  if (t.size() != 6) throw std::runtime_error("rule row of another shape: " + identifiant);
  return {t[1], t[2], t[3], t[4], t[5] == " " ? "" : t[5]};
}

// A message value as a rule passes it: a text, or a number for %f and %.Nf.
using Valeur = std::variant<std::string, double>;

// The rule's format filled in order: %s with the next text, %.Nf (or %f, 6 decimals) with the
// next number, %% as one %.
inline std::string detailFormate(const std::string& format, const std::vector<Valeur>& valeurs) {
  std::string d;
  std::size_t t = 0, n = 0;
  auto suivant = [&](bool texte) -> const Valeur* {
    std::size_t& k = texte ? t : n;
    while (k < valeurs.size()) {
      const Valeur& v = valeurs[k++];
      if (std::holds_alternative<std::string>(v) == texte) return &v;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      d += format[i];
    } else if (format[i + 1] == '%') {
      d += '%';
      ++i;
    } else if (format[i + 1] == 's') {
      if (const Valeur* v = suivant(true)) d += std::get<std::string>(*v);
      ++i;
    } else {
      int decimales = 6;
      std::size_t j = i + 1;
      if (format[j] == '.') decimales = format[++j] - '0', ++j;
      if (const Valeur* v = suivant(false)) {
        char tampon[64];
        std::snprintf(tampon, sizeof tampon, "%.*f", decimales, std::get<double>(*v));
        d += tampon;
      }
      i = j;
    }
  }
  return d;
}

// The error raised by `regle`: the fields of its row of the rule table, its detail the format
// filled with `valeurs`, and the line numbers it concerns.
inline void verifierErreur(const Erreur& e, const std::string& regle, const std::vector<Valeur>& valeurs,
                           const std::vector<long>& prestations = {}) {
  const RegleSource s = regleSource(regle);
  EXPECT_EQ(e.code.lireValeur(), s.code);
  EXPECT_EQ(e.libelle.lireValeur(), s.libelle);
  EXPECT_EQ(e.outrepassable.lireValeur(), s.outrepassable);
  EXPECT_EQ(e.indicateurForcage.lireValeur(), s.indicateur);
  EXPECT_EQ(e.detail.lireValeur(), detailFormate(s.format, valeurs));
  std::vector<long> lues;
  for (uint16_t i = 0; i < e.prestations.lireNombreElements(); ++i)
    lues.push_back(static_cast<long>(e.prestations[i].lireValeur()));
  EXPECT_EQ(lues, prestations);
}

}  // namespace regles::test
