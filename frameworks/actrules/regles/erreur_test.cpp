// The rule error and the lists the engine keeps: what makes two errors the same, the line
// numbers of an error, emptying it, the growth of a list of errors and its limit, and what the
// record prints and traces.
#include "erreur.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "norme_test.h"
#include "statuts_referentiel.h"

namespace {

TypeListe<Nombre> numeros(std::initializer_list<long> valeurs) {
  TypeListe<Nombre> l;
  for (long v : valeurs) l.ajouterElement(Nombre(v));
  return l;
}

// Unpacks the numbers into a vector so that one EXPECT_EQ compares a whole list, count and order
// included.
std::vector<long> valeurs(const TypeListe<Nombre>& l) {
  std::vector<long> v;
  for (uint16_t i = 0; i < l.lireNombreElements(); ++i) v.push_back(static_cast<long>(l[i].lireValeur()));
  return v;
}

std::string affiche(const Erreur& e) {
  char* texte = nullptr;
  std::size_t taille = 0;
  std::FILE* f = open_memstream(&texte, &taille);
  e.afficher(f);
  // texte and taille are final once the stream is closed, so the string is built after fclose. The
  // buffer belongs to the caller and is freed once copied.
  std::fclose(f);
  std::string s(texte, taille);
  std::free(texte);
  return s;
}

// The first two cases each change one compared field. The last changes every field that equality
// ignores and must still be equal.
TEST(Erreur, two_errors_are_the_same_when_their_code_and_detail_are) {
  const Erreur base("E500", 'N', numeros({1}), 'A', "Acte inexistant", "L'acte X n'existe pas");
  struct Cas {
    const char* quoi;
    Erreur autre;
    bool egales;
  } cas[] = {
      {"another detail", Erreur("E500", 'N', numeros({1}), 'A', "Acte inexistant", "L'acte Y n'existe pas"), false},
      {"another code", Erreur("E510", 'N', numeros({1}), 'A', "Acte inexistant", "L'acte X n'existe pas"), false},
      {"other lines, override, indicator and label",
       Erreur("E500", 'O', numeros({4, 7}), 'B', "Autre libelle", "L'acte X n'existe pas"), true},
  };
  for (const Cas& c : cas) EXPECT_EQ(base == c.autre, c.egales) << c.quoi;
}

// The four cases cross the two setters with a filled and an empty list: only
// renseignerPremierePrestation on {4, 7} keeps the 7.
TEST(Erreur, sets_the_lines_it_concerns) {
  struct Cas {
    std::initializer_list<long> avant;
    bool premiere;  // renseignerPremierePrestation, else ecrireUnePrestation
    std::vector<long> apres;
  } cas[] = {{{4, 7}, true, {9, 7}}, {{}, true, {9}}, {{4, 7}, false, {9}}, {{}, false, {9}}};
  for (const Cas& c : cas) {
    Erreur e("E500", 'N', numeros(c.avant), ' ', "", "");
    EXPECT_EQ(c.premiere ? e.renseignerPremierePrestation(Nombre(9)) : e.ecrireUnePrestation(Nombre(9)), vod::VOD_OK);
    EXPECT_EQ(valeurs(e.prestations), c.apres);
  }
}

TEST(Erreur, initialiser_empties_every_value_and_keeps_the_storage) {
  // Six numbers push the list past the room of five that a new list has, so a capacity kept by
  // initialiser can be told from a default one.
  Erreur e("E500", 'O', numeros({1, 2, 3, 4, 5, 6}), 'F', "Acte inexistant", "detail");
  const uint16_t capacite = e.prestations.lireCapacite();
  e.initialiser();
  EXPECT_FALSE(e.estRenseigne());
  EXPECT_EQ(e.prestations.lireNombreElements(), 0);
  EXPECT_EQ(e.prestations.lireCapacite(), capacite);
  for (const Texte* t : std::initializer_list<const Texte*>{&e.code, &e.outrepassable, &e.indicateurForcage,
                                                            &e.libelle, &e.detail})
    EXPECT_STREQ(t->lireValeur(), "");
  EXPECT_TRUE(Erreur().prestations.ok());
  EXPECT_EQ(Erreur().prestations.lireCapacite(), 5);
}

TEST(Erreur, copies_keep_every_field_and_the_room_of_the_lines) {
  const Erreur source("E555", 'O', numeros({1, 2, 3, 4, 5, 6}), 'B', "Age", "Modificateur K");
  const Erreur copie(source);
  Erreur affectee;
  affectee = source;
  for (const Erreur* e : std::initializer_list<const Erreur*>{&copie, &affectee}) {
    EXPECT_STREQ(e->code.lireValeur(), "E555");
    EXPECT_STREQ(e->outrepassable.lireValeur(), "O");
    EXPECT_STREQ(e->indicateurForcage.lireValeur(), "B");
    EXPECT_STREQ(e->libelle.lireValeur(), "Age");
    EXPECT_STREQ(e->detail.lireValeur(), "Modificateur K");
    EXPECT_EQ(valeurs(e->prestations), (std::vector<long>{1, 2, 3, 4, 5, 6}));
  }
  // Only the copy constructor is held to the source's room; the assigned record is checked for its
  // values alone.
  EXPECT_EQ(copie.prestations.lireCapacite(), source.prestations.lireCapacite());
  // A blank indicator and a null detail are empty values.
  const Erreur vide("E700", 'N', numeros({}), ' ', "Dents", nullptr);
  // affectee still holds B and Modificateur K from the first assignment, so the empty results show
  // that assigning clears old values instead of leaving them.
  affectee = vide;
  EXPECT_STREQ(affectee.indicateurForcage.lireValeur(), "");
  EXPECT_STREQ(affectee.detail.lireValeur(), "");
}

TEST(Erreur, a_list_of_errors_doubles_its_room_and_keeps_its_order) {
  TypeListe<Erreur> erreurs;
  std::vector<uint16_t> capacites;
  for (long i = 1; i <= 11; ++i) {
    ASSERT_EQ(erreurs.ajouterElement(Erreur(("E" + std::to_string(i)).c_str(), 'O', numeros({i}), ' ', "", "")),
              vod::VOD_OK);
    capacites.push_back(erreurs.lireCapacite());
  }
  // The sixth and the eleventh append each find the list full and double it: 5, then 10, then 20.
  EXPECT_EQ(capacites, (std::vector<uint16_t>{5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 20}));
  // Reads back after two growths, so each error must have been carried to the larger storage with
  // its own line numbers.
  for (uint16_t i = 0; i < 11; ++i) {
    EXPECT_EQ(std::string(erreurs[i].code.lireValeur()), "E" + std::to_string(i + 1));
    EXPECT_EQ(valeurs(erreurs[i].prestations), std::vector<long>{i + 1});
  }
}

TEST(Erreur, an_append_past_the_largest_list_is_refused_to_the_caller) {
  TypeListe<Erreur> erreurs;
  const Erreur e("E500", 'N', numeros({1}), ' ', "", "");
  // The counter is 32 bits wide, so it cannot wrap at the limit of the uint16_t used for list
  // counts. Every append up to the maximum must succeed, which makes the next one the first
  // refused.
  for (uint32_t i = 0; i < TypeListe<Erreur>::CAPACITE_MAX; ++i) ASSERT_EQ(erreurs.ajouterElement(e), vod::VOD_OK);
  EXPECT_EQ(erreurs.ajouterElement(e), vod::VOD_ERR_MEMOIRE);
  EXPECT_EQ(erreurs.lireNombreElements(), TypeListe<Erreur>::CAPACITE_MAX);
}

TEST(Erreur, prints_and_traces_its_fields_a_null_detail_as_an_empty_trace_line) {
  const Erreur e("E555", 'O', numeros({4, 7}), 'B', "Age hors limites", nullptr);
  EXPECT_EQ(affiche(e),
            "Erreur E555 (O) : \n   prestations[i] = 4 \n   prestations[i] = 7 \n    Age hors limites\n");
  const Erreur detaillee("E555", 'O', numeros({}), 'B', "Age hors limites", "Modificateur K");
  EXPECT_EQ(affiche(detaillee), "Erreur E555 (O) : \n    Age hors limites\n    Modificateur K\n");

  vod::test::TraceCapturee trace;
  e.dump(7);
  const std::string t = trace.texte();
  // Each text is searched for on its own, so this checks presence and not order.
  for (const char* ligne : {"Erreur::dump >> IN", "E555 (Outre-passable : O ) :", "2 prestations : ",
                            "prestations[0] = 4", "prestations[1] = 7", "indicateur de forcage = B",
                            "Age hors limites", "Erreur::dump << OUT"})
    EXPECT_NE(t.find(ligne), std::string::npos) << ligne << "\n" << t;
  // The detail's line is there, empty: the label's line is followed by a line with no text.
  const std::size_t libelle = t.find("Age hors limites\n");
  ASSERT_NE(libelle, std::string::npos);
  // 17 is the length of the label with its newline, 16 + 1, so the extract starts on the next line
  // and stops before that line's own newline.
  const std::string suivante = t.substr(libelle + 17, t.find('\n', libelle + 17) - libelle - 17);
  // Blanks, digits and date or time punctuation are accepted as a prefix the trace may put on a
  // line; a letter would fail the check.
  EXPECT_EQ(suivante.find_first_not_of(" \t0123456789/:."), std::string::npos) << suivante;
}

}  // namespace
