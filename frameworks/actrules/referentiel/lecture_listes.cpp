// The read view's queries on the reference lists around the acts: keywords and menus, holidays,
// specialities and compulsory coding, zone descriptions, concepts and code labels, forcing
// indicators, rule information, grouping codes and CMU flat rates.
#include <cstring>
#include <vector>

#include "blocs.h"
#include "lecture_commun.h"
#include "lecture_donnees.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_descriptifs.h"
#include "lignes_grilles.h"
#include "lignes_modifications.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_textes.h"
#include "referentiel.h"

using namespace lecture;

namespace {

// An unset variable text becomes an empty Texte, so callers of the queries below cannot tell a
// missing text from an empty one.
Texte texte(const TexteVariable& t) { return Texte(t ? t->c_str() : ""); }

}  // namespace

// ---- keywords and menus ----

uint16_t LectureDonnees::rechercherMotsCles(TypeListe<Texte>& motsCles) {
  // The list is emptied before the table is checked, so a failed call never leaves the rows of an
  // earlier call in it.
  motsCles.vider();
  Journal j("rechercherMotsCles", "liste des mots cles");
  const Table* t = nullptr;
  const uint16_t statut = tablePrete(58, &t);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Rows come out in table order, with no filter and no removal of duplicates. The null test on
  // the table makes the loop pass over nothing and the result is then an empty list with VOD_OK.
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const MotCle*>(t->ligne(i));
    // A row of another type ends the query with VOD_ERR_TABLE. The keywords added before it stay
    // in the list, so the content counts only when the status is VOD_OK.
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    const uint16_t s = motsCles.ajouterElement(texte(l->motCle));
    if (s != vod::VOD_OK) return j.fin(s);
  }
  return j.fin(vod::VOD_OK);
}

// Works in two steps: the canonical keyword is looked up first, then its row delivers the synonym
// rows linked to it. The status is carried through each step, so a failed lookup skips the rest
// and is returned as it stands.
uint16_t LectureDonnees::rechercherSynonymes(const Texte& motCleCanonique, TypeListe<Texte>& synonymes) {
  synonymes.vider();
  Journal j("rechercherSynonymes", "liste des synonymes d'un mot cle");
  Trace::ecrire(M, "Mot cle recherche : %s", motCleCanonique.lireValeur());
  MotCle* m = nullptr;
  uint16_t statut = chercherMotCle(motCleCanonique, &m);
  std::vector<Synonyme*> lignes;
  // The keyword pointer may be followed only after a successful lookup; it is still null
  // otherwise.
  if (statut == vod::VOD_OK) statut = m->synonymes(referentiel_, lignes);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i) {
    const Texte s = texte(lignes[i]->motCleSynonyme);
    Trace::ecrire(M, "Ajout du synonyme dans la liste en retour : %s", s.lireValeur());
    statut = synonymes.ajouterElement(s);
  }
  return j.fin(statut);
}

// Returns the 13-character act codes indexed under one keyword, kept by a bit mask on the fields
// concerned. The table check, the keyword lookup and the reading of rows are chained through one
// status, and the first failure stops the chain.
uint16_t LectureDonnees::rechercherActesIndexes(const Texte& motCleCanonique, uint64_t masque, ListeCodes& actes) {
  actes.vider();
  Journal j("rechercherActesIndexes", "liste des actes indexes par un mot cle");
  Trace::ecrire(M, "Mot cle recherche : %s, masque : 0x%016llX", motCleCanonique.lireValeur(),
                static_cast<unsigned long long>(masque));
  const Table* t = nullptr;
  // The check of table 30 comes before the keyword lookup, so its failure is the status returned
  // even when the keyword is unknown too.
  uint16_t statut = tablePrete(30, &t);
  MotCle* m = nullptr;
  if (statut == vod::VOD_OK) statut = chercherMotCle(motCleCanonique, &m);
  std::vector<ActeIndexe*> lignes;
  if (statut == vod::VOD_OK) statut = m->actesIndexes(referentiel_, lignes);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i) {
    // One common bit is enough to keep an act. With champsConcernes 0x6, a mask of 0x2 gives 0x2
    // and the act is kept, while a mask of 0x1 gives 0 and it is skipped. A mask of 0 therefore
    // returns an empty list.
    if ((lignes[i]->champsConcernes & masque) == 0) continue;
    statut = ajouterCode(actes, lignes[i]->codeActe.c.data(), 13, i,
                         "Ajout du code acte indexe dans la liste en retour : %s");
  }
  return j.fin(statut);
}

// The three menu queries share the same lookup, chercherMenuArborescence, and each copies one
// field of the row found.
uint16_t LectureDonnees::rechercherMenuPere(unsigned long codeMenu, unsigned long& codePere) {
  Journal j("rechercherMenuPere", "code du menu pere");
  Trace::ecrire(M, "Code menu : %lu", codeMenu);
  Arborescence* a = nullptr;
  const uint16_t statut = chercherMenuArborescence(codeMenu, &a);
  // On failure the output keeps the value the caller gave it, so the status must be tested before
  // codePere is used.
  if (statut == vod::VOD_OK) codePere = a->codePere;
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherTitreMenu(unsigned long codeMenu, Texte& titre) {
  Journal j("rechercherTitreMenu", "titre d'un menu");
  Trace::ecrire(M, "Code menu : %lu", codeMenu);
  Arborescence* a = nullptr;
  const uint16_t statut = chercherMenuArborescence(codeMenu, &a);
  // As with the parent code, the title is written only on success. A menu without a title gives an
  // empty text and VOD_OK.
  if (statut == vod::VOD_OK) titre = texte(a->libelle);
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherNotesMenu(unsigned long codeMenu, Texte& notes) {
  Journal j("rechercherNotesMenu", "notes d'un menu");
  Trace::ecrire(M, "Code menu : %lu", codeMenu);
  Arborescence* a = nullptr;
  const uint16_t statut = chercherMenuArborescence(codeMenu, &a);
  if (statut == vod::VOD_OK) notes = texte(a->notesMenu);
  return j.fin(statut);
}

// ---- holidays, specialities, compulsory coding ----

uint16_t LectureDonnees::rechercherJoursFeriesCaisse(const Code& caisse, const Date& date, TypeListe<Date>& jours) {
  jours.vider();
  Journal j("rechercherJoursFeriesCaisse", "jours feries d'une caisse");
  echo("Code caisse", caisse);
  echoDate(date);
  JourFerieCaisse* c = nullptr;
  // An unknown fund (or a code too long for one) has no holiday.
  if (chercherCaisseJoursFeries(caisse, &c) != vod::VOD_OK) return j.fin(vod::VOD_OK);
  std::vector<JourFerieListe*> lignes;
  // From here a failure is reported, unlike the fund lookup above: a fund that was found but whose
  // rows cannot be read gives an error, not an empty list.
  uint16_t statut = c->joursFeries(referentiel_, lignes);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i)
    if (lignes[i]->enVigueur(date)) statut = jours.ajouterElement(lignes[i]->jourFerie);
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherJoursFeriesNationaux(const Date& date, TypeListe<Date>& jours) {
  // National holidays are stored as those of a fund coded "0", so the same query serves both and
  // the same rules on dates and empty results apply.
  return rechercherJoursFeriesCaisse(Code("0"), date, jours);
}

// The class is not read from the speciality row but from its history record for the date, since a
// speciality may change class over time. A missing speciality or a missing history leaves classe
// untouched and returns the failing status.
uint16_t LectureDonnees::rechercherRegroupementSpecialites(const Code& specialite, const Date& date, Code& classe) {
  Journal j("rechercherRegroupementSpecialites", "classe d'une specialite");
  echo("Code specialite", specialite);
  echoDate(date);
  Specialite* s = nullptr;
  uint16_t statut = chercherSpecialite(specialite, &s);
  HistoriqueSpecialite* h = nullptr;
  if (statut == vod::VOD_OK) statut = s->chercherHistoriqueSpecialite(date, &h, referentiel_);
  // The stored class is a fixed field of two characters, hence the explicit length passed to Code.
  if (statut == vod::VOD_OK) classe = Code(h->classeSpecialite.c.data(), 2);
  return j.fin(statut);
}

// The reverse of the previous query: from a class to its specialities. The history record of the
// class for the date is chosen first, and the specialities come from that record, so two dates may
// give two different lists.
uint16_t LectureDonnees::rechercherSpecialitesDansClasse(const Code& classe, const Date& date,
                                                         ListeCodes& specialites) {
  specialites.vider();
  Journal j("rechercherSpecialitesDansClasse", "specialites d'une classe");
  echo("Code classe specialite", classe);
  echoDate(date);
  ClasseSpecialite* c = nullptr;
  uint16_t statut = chercherClasseSpecialite(classe, &c);
  HistoriqueClasseSpecialite* h = nullptr;
  if (statut == vod::VOD_OK) statut = c->chercherHistoriqueClasseSpecialite(date, &h, referentiel_);
  std::vector<SpecialiteDansClasse*> lignes;
  if (statut == vod::VOD_OK) statut = h->specialites(referentiel_, lignes);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i)
    statut = ajouterCode(specialites, lignes[i]->specialite.c.data(), 2, i, "Chargement specialite : %s");
  return j.fin(statut);
}

// Looks for the date in steps: the nature of service, then the row of the speciality, then the row
// "00". When none of them answers, the result is a default Date with VOD_OK, so callers must test
// the date and not just the status.
uint16_t LectureDonnees::rechercherDateObligationCodage(const Code& nature, const Code& specialite, Date& date) {
  Journal j("rechercherDateObligationCodage", "date d'obligation de codage");
  echo("Nature de prestation", nature);
  echo("Code specialite", specialite);
  ObligationCodage* o = nullptr;
  // An unknown nature and a nature without specialities are treated alike: no obligation date,
  // which is not an error.
  if (chercherObligationCodage(nature, &o) != vod::VOD_OK || o->nombreSpecialites == 0) {
    date = Date();
    return j.fin(vod::VOD_OK);
  }
  // The run of rows is checked against table 17 before the search reads it. A run that does not
  // fit is the one case in which this method returns a failure.
  if (!blocs::atteignable<DateObligationCodage>(referentiel_, 17, o->positionPremiereSpecialite,
                                                o->nombreSpecialites))
    return j.fin(blocs::horsTable(M, 17, o->positionPremiereSpecialite, o->nombreSpecialites));
  DateObligationCodage* d = nullptr;
  // A speciality too long for its field has no row of its own: the row "00" serves it.
  if (std::strlen(specialite.lireValeur()) > 2 ||
      o->rechercherDateObligationCodage(specialite, &d, referentiel_) != vod::VOD_OK) {
    // The pointer is reset before the second search so that nothing left by the first one can be
    // taken for a result. It is reset again if "00" fails, and a null pointer then stands for "no
    // date".
    d = nullptr;
    if (o->rechercherDateObligationCodage(Code("00"), &d, referentiel_) != vod::VOD_OK) d = nullptr;
  }
  date = d != nullptr ? d->dateObligation : Date();
  return j.fin(vod::VOD_OK);
}

// Answers with a bool, so it traces its start and end itself instead of using a Journal, whose fin
// takes and returns a status. A lookup status other than VOD_OK gives false, whatever its cause.
bool LectureDonnees::rechercherExistenceNaturePrestation(const Code& nature) {
  Trace::debut(M, "LectureDonnees::rechercherExistenceNaturePrestation, existence d'une nature de prestation");
  echo("Nature de prestation", nature);
  ObligationCodage* o = nullptr;
  const bool existe = chercherObligationCodage(nature, &o) == vod::VOD_OK;
  Trace::fin(M, "Code retour de LectureDonnees::rechercherExistenceNaturePrestation : %s", existe ? "vrai" : "faux");
  return existe;
}

// ---- zone descriptions ----

namespace {

// Row `position` of table `id`: 0, or VOD_ERR_ABSENT (traced) for a position beyond the table.
template <class T>
uint16_t ligneAPosition(const Table* t, unsigned short position, const char* message, T** ligne) {
  // A null table counts as having no rows, so the position test below rejects every position and
  // the table is not dereferenced. Positions start at 0: with 4 rows, 0 to 3 pass and 4 gives
  // VOD_ERR_ABSENT.
  const uint64_t n = t != nullptr ? t->nombreLignes() : 0;
  if (position >= n) {
    Trace::erreur(M, "%s", message);
    Trace::erreur(M, "Nombre de lignes de la table : %lu", static_cast<unsigned long>(n));
    return vod::VOD_ERR_ABSENT;
  }
  *ligne = dynamic_cast<T*>(t->ligne(position));
  // A row of another type makes the cast null. This is told apart from a bad position by
  // VOD_ERR_TABLE, and the caller must not follow the pointer.
  return *ligne != nullptr ? vod::VOD_OK : vod::VOD_ERR_TABLE;
}

}  // namespace

// The count gives the bound for the positions accepted by rechercherDescriptifSuperGroupe, which
// run from 0 to the count less one. A null table gives 0 with VOD_OK.
uint16_t LectureDonnees::rechercherNombreSuperGroupes(unsigned short& nombre) {
  Journal j("rechercherNombreSuperGroupes", "nombre de super-groupes");
  const Table* t = table(49);
  nombre = static_cast<unsigned short>(t != nullptr ? t->nombreLignes() : 0);
  return j.fin(vod::VOD_OK);
}

// Same contract as the count of super-groups, here on table 50, for the positions passed to
// rechercherDescriptifGroupe and rechercherDescriptifChamp.
uint16_t LectureDonnees::rechercherNombreGroupes(unsigned short& nombre) {
  Journal j("rechercherNombreGroupes", "nombre de groupes");
  const Table* t = table(50);
  nombre = static_cast<unsigned short>(t != nullptr ? t->nombreLignes() : 0);
  return j.fin(vod::VOD_OK);
}

// The output nombreFils bounds the positionFils that rechercherDescriptifFils accepts, so a caller
// reads this description first and then asks for the children one by one.
uint16_t LectureDonnees::rechercherDescriptifSuperGroupe(unsigned short position, Nombre& numero, Texte& nom,
                                                         Code& codeFonction, unsigned short& nombreFils) {
  Journal j("rechercherDescriptifSuperGroupe", "descriptif d'un super-groupe");
  DescriptifSuperGroupe* s = nullptr;
  const uint16_t statut = ligneAPosition(
      table(49), position, "position du super-groupe passee en parametre hors de la table", &s);
  if (statut != vod::VOD_OK) return j.fin(statut);
  numero = Nombre(static_cast<long>(s->numeroSuperGroupe));
  nom = texte(s->nom);
  // The function code is a single char with no terminating zero, so its address is passed with a
  // length of 1.
  codeFonction = Code(&s->codeFonctionVOD, 1);
  nombreFils = s->nombreFils;
  return j.fin(vod::VOD_OK);
}

uint16_t LectureDonnees::rechercherDescriptifFils(unsigned short positionSuperGroupe, unsigned short positionFils,
                                                  unsigned short& superGroupeFils, unsigned short& groupeFils,
                                                  Nombre& occurrencesMinimum, Nombre& occurrencesMaximum) {
  Journal j("rechercherDescriptifFils", "descriptif d'un fils de super-groupe");
  DescriptifSuperGroupe* s = nullptr;
  uint16_t statut = ligneAPosition(table(49), positionSuperGroupe,
                                   "position du super-groupe passee en parametre hors de la table", &s);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Child positions start at 0 within their super-group. With nombreFils equal to 3, position 2 is
  // the last one accepted and 3 gives VOD_ERR_ABSENT. A super-group without children refuses every
  // position.
  if (positionFils >= s->nombreFils) {
    Trace::erreur(M, "position du fils, passee en parametre, superieure au nombre de fils du Super-groupe");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  std::vector<FilsSuperGroupe*> fils;
  statut = s->fils(referentiel_, fils);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const FilsSuperGroupe* f = fils[positionFils];
  // A child carries both a super-group position and a group position, and both are handed over as
  // stored. Choosing between them is left to the caller.
  superGroupeFils = f->positionSuperGroupeFils;
  groupeFils = f->positionGroupeFils;
  occurrencesMinimum = Nombre(static_cast<long>(f->occurrencesMinimum));
  occurrencesMaximum = Nombre(static_cast<long>(f->occurrencesMaximum));
  return j.fin(vod::VOD_OK);
}

uint16_t LectureDonnees::rechercherDescriptifGroupe(unsigned short position, Nombre& numero,
                                                    unsigned short& nombreChamps) {
  Journal j("rechercherDescriptifGroupe", "descriptif d'un groupe");
  DescriptifGroupe* g = nullptr;
  const uint16_t statut =
      ligneAPosition(table(50), position, "position du groupe passee en parametre hors de la table", &g);
  if (statut != vod::VOD_OK) return j.fin(statut);
  numero = Nombre(static_cast<long>(g->numeroGroupe));
  // This count is the bound for positionChamp in rechercherDescriptifChamp.
  nombreChamps = g->nombreChamps;
  return j.fin(vod::VOD_OK);
}

// Goes from group to field to authorised values. The scalar outputs are written only once all
// three levels have been read, so a failure up to that point leaves them as the caller set them,
// while valeurs has already been emptied.
uint16_t LectureDonnees::rechercherDescriptifChamp(unsigned short positionGroupe, unsigned short positionChamp,
                                                   Code& format, Code& type, Nombre& tailleMinimale,
                                                   Nombre& tailleMaximale, ListeCodes& valeurs) {
  valeurs.vider();
  Journal j("rechercherDescriptifChamp", "descriptif d'un champ");
  DescriptifGroupe* g = nullptr;
  uint16_t statut =
      ligneAPosition(table(50), positionGroupe, "position du groupe passee en parametre hors de la table", &g);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Same rule as for the children of a super-group: the position starts at 0 and must be below the
  // count held by the group.
  if (positionChamp >= g->nombreChamps) {
    Trace::erreur(M, "position du champ, passee en parametre, superieure au nombre de champs du groupe");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  std::vector<DescriptifChamp*> champs;
  statut = g->champs(referentiel_, champs);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const DescriptifChamp* c = champs[positionChamp];
  std::vector<ValeurAutorisee*> autorisees;
  statut = c->valeursAutorisees(referentiel_, autorisees);
  if (statut != vod::VOD_OK) return j.fin(statut);
  format = Code(c->formatAttendu);
  type = Code(c->typeDonnee);
  tailleMinimale = Nombre(static_cast<long>(c->tailleMinimale));
  tailleMaximale = Nombre(static_cast<long>(c->tailleMaximale));
  // An empty list is a normal result, returned with VOD_OK; it is traced so that it can be told
  // from a failed read.
  if (autorisees.empty()) Trace::ecrire(M, "Liste des valeurs autorisees vide");
  // If an addition fails here, the format, type and sizes are already set and the list is partly
  // filled, so the status still decides whether the result may be used.
  for (std::size_t i = 0; statut == vod::VOD_OK && i < autorisees.size(); ++i)
    statut = valeurs.ajouterElement(Code(texte(autorisees[i]->valeur)));
  return j.fin(statut);
}

// ---- concepts, labels, indicators, rules ----

uint16_t LectureDonnees::rechercherValeursConcept(unsigned short numero, const Date& date, ListeCodes& valeurs) {
  valeurs.vider();
  Journal j("rechercherValeursConcept", "valeurs d'un concept CCAM");
  Trace::ecrire(M, "Numero de concept : %u", numero);
  echoDate(date);
  const Table* t = table(19);
  // Concept numbers start at 1 and 0 is refused, which also keeps the subtraction below from
  // wrapping round. With 20 rows, 1 to 20 are accepted.
  if (numero == 0 || t == nullptr || numero > t->nombreLignes()) {
    Trace::erreur(M, "Parametre numero de concept non trouve dans la table Concepts CCAM");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  // The number is the rank of the row, not a key that is searched for: concept 3 is row 2. The
  // order of the rows in table 19 must therefore not change.
  const auto* c = dynamic_cast<const ConceptCCAM*>(t->ligne(numero - 1u));
  if (c == nullptr) return j.fin(vod::VOD_ERR_TABLE);
  if (c->nombreHistoriques == 0) return j.fin(vod::VOD_OK);
  HistoriqueConceptCCAM* h = nullptr;
  uint16_t statut = c->rechercherHistoriqueConceptCCAM(date, &h, referentiel_);
  if (statut == vod::VOD_ERR_HISTORIQUE) return j.fin(vod::VOD_OK);  // nothing in force: no value
  std::vector<ValeurConceptCCAM*> lignes;
  if (statut == vod::VOD_OK) statut = h->valeurs(referentiel_, lignes);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i)
    statut = valeurs.ajouterElement(Code(texte(lignes[i]->valeurConcept)));
  return j.fin(statut);
}

// A code is found in two steps: numero picks a family of codes by its rank, then the value is
// searched among the rows of that family in table 33. The same value may thus have a different
// label in another family.
uint16_t LectureDonnees::rechercherLibelleCode(unsigned short numero, const Code& code, Texte& libelle) {
  Journal j("rechercherLibelleCode", "libelle d'un code");
  Trace::ecrire(M, "Numero de code : %u", numero);
  echo("Code", code);
  const Table* t = table(32);
  // Same numbering from 1 as for the concepts: family 1 is row 0 of table 32.
  if (numero == 0 || t == nullptr || numero > t->nombreLignes()) {
    Trace::erreur(M, "Parametre numero de code non trouve dans la table Codes");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  const auto* famille = dynamic_cast<const Codes*>(t->ligne(numero - 1u));
  if (famille == nullptr) return j.fin(vod::VOD_ERR_TABLE);
  // A family without values gives an empty label and VOD_OK, whereas a value not found in a family
  // that has some gives VOD_ERR_ABSENT.
  if (famille->nombreValeurs == 0) {
    libelle = Texte();
    return j.fin(vod::VOD_OK);
  }
  // The whole run is checked before the search, because the loop below reads its rows without
  // testing them one by one.
  if (!blocs::atteignable<LibelleCode>(referentiel_, 33, famille->positionPremiereValeur, famille->nombreValeurs))
    return j.fin(blocs::horsTable(M, 33, famille->positionPremiereValeur, famille->nombreValeurs));
  // Halving within the family's run, sorted by value.
  const char* cle = code.lireValeur();
  // The interval includes bas and excludes haut. For a run of 4 rows starting at 10, it is 10 to
  // 14 and the first row read is 12. A smaller key continues on 10 to 12, a larger one on 13 to
  // 14.
  uint32_t bas = famille->positionPremiereValeur, haut = bas + famille->nombreValeurs;
  while (bas < haut) {
    const uint32_t milieu = bas + (haut - bas) / 2;
    const auto* l = blocs::ligneDe<LibelleCode>(referentiel_, 33, milieu);
    // The comparison is by bytes and an unset value counts as an empty string. The rows of a
    // family must be sorted in this same order, or existing codes would be missed.
    const int c = std::strcmp(cle, l->valeur ? l->valeur->c_str() : "");
    if (c == 0) {
      libelle = texte(l->libelle);
      return j.fin(vod::VOD_OK);
    }
    if (c < 0) haut = milieu;
    else bas = milieu + 1;
  }
  Trace::erreur(M, "Code non trouve dans la table Libelles Codes");
  return j.fin(vod::VOD_ERR_ABSENT);
}

uint16_t LectureDonnees::rechercherPrioriteIndicateurForcage(const Code& indicateur, Nombre& priorite) {
  Journal j("rechercherPrioriteIndicateurForcage", "priorite d'un indicateur de forcage");
  echo("Indicateur de forcage", indicateur);
  PrioriteIndicateurForcage* p = nullptr;
  const uint16_t statut = chercherIndicateurForcage(indicateur, &p);
  if (statut == vod::VOD_OK) priorite = Nombre(static_cast<long>(p->priorite));
  return j.fin(statut);
}

// Decides which of two forcing indicators prevails. An exception recorded for the pair is used
// first, and the priorities are compared only when there is none. The exception is looked up under
// indicateur and then by present, so swapping the arguments may change the answer.
uint16_t LectureDonnees::rechercherValeurCombinaisonIndicateurs(const Code& indicateur, const Code& present,
                                                                Code& resultat) {
  Journal j("rechercherValeurCombinaisonIndicateurs", "combinaison de deux indicateurs de forcage");
  echo("Indicateur", indicateur);
  echo("Indicateur present", present);
  unsigned long position = 0;
  if (chercherIndicateur(indicateur, position) == vod::VOD_OK) {
    const auto* e = dynamic_cast<const ExceptionPrioriteIndicateur*>(table(56)->ligne(position));
    ValeurException* v = nullptr;
    const uint16_t statut = e->rechercherCombinaisonException(present, &v, referentiel_);
    // A table error stops the query here. Other failures simply mean that no exception applies,
    // and the priorities decide.
    if (statut == vod::VOD_ERR_TABLE) return j.fin(statut);
    if (statut == vod::VOD_OK) {
      resultat = Code(v->indicateurRetourne);
      Trace::ecrire(M, "Indicateur retourne = %s", resultat.lireValeur());
      return j.fin(vod::VOD_OK);
    }
  }
  Nombre pI, pP;
  uint16_t statut = rechercherPrioriteIndicateurForcage(indicateur, pI);
  // Both priorities are required: if either indicator is unknown, its status is returned and
  // resultat is not written.
  if (statut == vod::VOD_OK) statut = rechercherPrioriteIndicateurForcage(present, pP);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The higher number wins and a tie goes to the indicator already present. Priorities 5 and 3
  // return indicateur; 3 and 3 return present.
  resultat = pI.lireValeur() > pP.lireValeur() ? indicateur : present;
  Trace::ecrire(M, "Indicateur retourne = %s", resultat.lireValeur());
  return j.fin(vod::VOD_OK);
}

uint16_t LectureDonnees::rechercherInformationsRegle(const Code& identifiant, Texte& libellePrincipal,
                                                     Texte& libelleSecondaire, Code& typeRegle, Code& referenceCdC,
                                                     Code& indicateurForcage) {
  Journal j("rechercherInformationsRegle", "informations d'une regle");
  echo("Identifiant regle", identifiant);
  const Table* t = table(34);
  if (t == nullptr || t->nombreLignes() == 0) {
    Trace::erreur(M, "ERREUR : Table Informations Regles vide");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  char cle[9];
  // The identifier is put into a key of 9 bytes, the width of the stored field, so that both sides
  // are compared over the same length. A code that cannot be converted ends the query before the
  // search.
  uint16_t statut = initBufferCode(identifiant, cle, 9);
  if (statut != vod::VOD_OK) return j.fin(statut);
  InformationRegle* r = nullptr;
  // A search by halving, so table 34 must stay sorted by identifier in the byte order of
  // comparerOctets.
  statut = dichotomie<InformationRegle>(
      t, [&](const InformationRegle& l) { return comparerOctets(cle, l.identifiant.c.data(), 9); }, &r);
  if (statut == vod::VOD_ERR_ABSENT)
    Trace::erreur(M, "Identifiant de la regle non trouve dans la table Informations Regles");
  if (statut != vod::VOD_OK) return j.fin(statut);
  libellePrincipal = texte(r->libellePrincipal);
  libelleSecondaire = texte(r->libelleSecondaire);
  typeRegle = Code(r->typeRegle);
  // The fixed fields are passed with their own lengths, 10 characters for the reference and 1 for
  // the indicator. The outputs are written only after the row is found.
  referenceCdC = Code(r->referenceRegleCdC.c.data(), 10);
  indicateurForcage = Code(&r->indicateurForcage, 1);
  return j.fin(vod::VOD_OK);
}

// Gives the reference through its own lookup, without reading the labels and the type of the rule.
// On failure the reference keeps its earlier value.
uint16_t LectureDonnees::rechercherReferenceCdC(const Code& identifiant, Code& reference) {
  Journal j("rechercherReferenceCdC", "reference CdC d'une regle");
  echo("Identifiant regle", identifiant);
  ReferenceCdC* r = nullptr;
  const uint16_t statut = chercherIdentifiantRegle(identifiant, &r);
  if (statut == vod::VOD_OK) {
    reference = Code(r->referenceRegleCdC.c.data(), 10);
    Trace::ecrire(M, "Reference CdC : %s", reference.lireValeur());
  }
  return j.fin(statut);
}

namespace {

// Shared by the two rule queries below, whose row types differ but both have a 10-character
// referenceRegle. It adds to the list without emptying it, which the callers have done, and stops
// at the first failure.
template <class T>
uint16_t ajouterReferences(const std::vector<T*>& lignes, ListeCodes& regles) {
  uint16_t statut = vod::VOD_OK;
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i)
    statut = ajouterCode(regles, lignes[i]->referenceRegle.c.data(), 10, i, "Chargement regle : %s");
  return statut;
}

}  // namespace

uint16_t LectureDonnees::rechercherReglesEntrainantDebrayage(const Texte& service, ListeCodes& regles) {
  regles.vider();
  Journal j("rechercherReglesEntrainantDebrayage", "regles entrainant le debrayage d'un service");
  Trace::ecrire(M, "Service : %s", service.lireValeur());
  ServiceDebrayable* s = nullptr;
  // A service that is not found has no rule attached to it, so the answer is an empty list with
  // VOD_OK. Failures in reading its rules are returned.
  if (chercherServiceDebrayable(service, &s) != vod::VOD_OK) return j.fin(vod::VOD_OK);
  std::vector<ReferenceRegleEntrainantDebrayage*> lignes;
  uint16_t statut = s->regles(referentiel_, lignes);
  if (statut == vod::VOD_OK) statut = ajouterReferences(lignes, regles);
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherReglesNonVerifiables(const Code& regle, ListeCodes& regles) {
  regles.vider();
  Journal j("rechercherReglesNonVerifiables", "regles non verifiables quand une regle est outrepassee");
  echo("Regle outrepassee", regle);
  ReferenceRegleEnErreur* r = nullptr;
  const uint16_t trouve = chercherRegleEnErreur(regle, &r);
  // Same convention as for the services: a rule without an entry makes no other rule unverifiable,
  // and the list stays empty.
  if (trouve != vod::VOD_OK) return j.fin(vod::VOD_OK);
  std::vector<ReferenceRegleNonVerifiable*> lignes;
  uint16_t statut = r->regles(referentiel_, lignes);
  if (statut == vod::VOD_OK) statut = ajouterReferences(lignes, regles);
  return j.fin(statut);
}

// ---- grouping codes and CMU flat rates ----

uint16_t LectureDonnees::rechercherCodesRegroupement(const Date& date, ListeCodes& codes) {
  codes.vider();
  Journal j("rechercherCodesRegroupement", "codes regroupement valides a une date");
  echoDate(date);
  const Table* t = table(14);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const CodeRegroupement*>(t->ligne(i));
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    if (!enVigueur(l->dateDebut, l->dateFin, date)) continue;
    const uint16_t statut = ajouterCode(codes, l->codeRegroupement.c.data(), 3, static_cast<std::size_t>(i),
                                        "Chargement code regroupement : %s");
    if (statut != vod::VOD_OK) return j.fin(statut);
  }
  return j.fin(vod::VOD_OK);
}

// Tells whether a grouping code exists, at a date or at all when the date is not set. Unlike the
// list above, a row of another type is skipped and does not stop the search.
bool LectureDonnees::rechercherExistenceCodeRegroupement(const Code& code, const Date& date) {
  Trace::debut(M, "LectureDonnees::rechercherExistenceCodeRegroupement, existence d'un code regroupement");
  echo("Code regroupement", code);
  echoDate(date);
  bool existe = false;
  // Stored codes have 3 characters, so a longer one cannot exist and is answered false without
  // filling the key.
  if (std::strlen(code.lireValeur()) <= 3) {
    char cle[3];
    initBufferCode(code, cle, 3);
    const Table* t = table(14);
    for (uint64_t i = 0; !existe && t != nullptr && i < t->nombreLignes(); ++i) {
      const auto* l = dynamic_cast<const CodeRegroupement*>(t->ligne(i));
      if (l == nullptr || std::memcmp(cle, l->codeRegroupement.c.data(), 3) != 0) continue;
      // Without a date, the first row bearing the code is enough. With one, the loop goes on after
      // a row that is out of force, because a later row may hold another period of the same code.
      existe = !date.estRenseigne() || enVigueur(l->dateDebut, l->dateFin, date);
    }
  }
  Trace::fin(M, "Code retour de LectureDonnees::rechercherExistenceCodeRegroupement : %s", existe ? "vrai" : "faux");
  return existe;
}

// The creation date is the effective date of the first row of table 43 that introduces the code;
// later rows for the same code are not looked at.
uint16_t LectureDonnees::rechercherDateCreationCodeRegroupement(const Code& code, Date& date) {
  Journal j("rechercherDateCreationCodeRegroupement", "date de creation d'un code regroupement");
  echo("Code regroupement", code);
  char cle[3];
  const uint16_t statut = initBufferCode(code, cle, 3);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const Table* t = table(43);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const ModificationNouveauCodeRegroupement*>(t->ligne(i));
    if (l == nullptr || std::memcmp(cle, l->nouveauCodeRegroupement.c.data(), 3) != 0) continue;
    date = l->dateEffet;
    unsigned short a;
    unsigned char m, d;
    date.lireValeur(a, m, d);
    Trace::ecrire(M, "Date de creation trouvee : %04u/%02u/%02u", a, m, d);
    return j.fin(vod::VOD_OK);
  }
  // A code missing from the modifications table is not an error: the status is VOD_OK and the
  // default Date tells the caller that no creation was recorded.
  date = Date();
  Trace::ecrire(M, "Code regroupement non trouve dans la table de modification");
  return j.fin(vod::VOD_OK);
}

uint16_t LectureDonnees::rechercherForfaitCMU(const Code& code, Booleen& trouve) {
  // The flag is both input and output, so the method can be called for several codes in a row:
  // once true, later calls return at once. It is never set back to false here, so the caller must
  // initialise it.
  if (trouve.lireValeur()) return vod::VOD_OK;
  const char* texteCode = code.lireValeur();
  // The comparison below reads 3 bytes of the code, so a shorter one is turned away first and
  // leaves the flag unchanged.
  if (std::strlen(texteCode) < 3) return vod::VOD_OK;
  const Table* t = table(68);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const CMUforfait*>(t->ligne(i));
    // Only the first 3 characters count: a code "ABCD" matches a row holding "ABC". Rows of
    // another type are skipped.
    if (l != nullptr && std::memcmp(texteCode, l->codeForfaitCMU.c.data(), 3) == 0) {
      trouve = Booleen('O');
      break;
    }
  }
  return vod::VOD_OK;
}
