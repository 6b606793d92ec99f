// The read view's queries on one act record: the act, its activities and phases, and the act
// and activity histories in force at a date.
#include <cstring>

#include "lecture_commun.h"
#include "lecture_donnees.h"
#include "niveau_acte.h"

using namespace lecture;

namespace {

// The stored code fields are given as a pointer, which carries no length, so `n` must be the width
// of the field it points to.
Code codeFixe(const char* champ, std::size_t n) { return Code(champ, n); }
Code codeCaractere(char c) { return Code(&c, 1); }  // a blank character gives the empty code

}  // namespace

// ---- act level ----

uint16_t LectureDonnees::rechercherActivites(const Code& acte, ListeCodes& activites) {
  // Emptied before the search, so an act that is not found leaves an empty list and not the answer
  // to an earlier question.
  activites.vider();
  Journal j("rechercherActivites", "liste des activites d'un acte");
  NiveauActe* a = nullptr;
  uint16_t statut = chercherActe(acte, &a);
  // The status is tested before `a` is used: when the search failed the pointer may still be null.
  // It also stops the loop at the first code that cannot be added, and that status becomes the
  // result.
  for (std::size_t i = 0; statut == vod::VOD_OK && i < a->activites.size(); ++i)
    statut = ajouterCaractere(activites, a->activites[i].codeActivite, "Ajout a la liste du code activite %c");
  return j.fin(statut);
}

// Works like rechercherActivites, but the codes are two characters wide and so go through
// ajouterCode with their width.
uint16_t LectureDonnees::rechercherNaturesAssurance(const Code& acte, ListeCodes& natures) {
  natures.vider();
  Journal j("rechercherNaturesAssurance", "liste des natures d'assurance d'un acte");
  NiveauActe* a = nullptr;
  uint16_t statut = chercherActe(acte, &a);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < a->naturesAssurances.size(); ++i)
    statut = ajouterCode(natures, a->naturesAssurances[i].code.c.data(), 2, i,
                         "Ajout a la liste du code nature d'assurance %s");
  return j.fin(statut);
}

namespace {

// The common pattern of the act-level single values: the act, then `ecrire` on success.
template <class F>
uint16_t valeurActe(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte, F ecrire) {
  // The searches that return one field of the act share this path. `ecrire` runs only once the act
  // is found, so on failure the caller's variable keeps its previous value and only the status
  // tells that it is not an answer. `ecrire` returns nothing: copying a field has no failure of
  // its own.
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  NiveauActe* a = nullptr;
  // Called from a free function, so chercherActe has to stay accessible from outside the class.
  const uint16_t statut = l.chercherActe(acte, &a);
  if (statut == vod::VOD_OK) ecrire(*a);
  return j.fin(statut);
}

// A text absent from the record becomes an empty one, so callers of the label, conditions and
// notes searches cannot tell the two apart.
Texte texte(const TexteVariable& t) { return Texte(t ? t->c_str() : ""); }

}  // namespace

// The structure code is 13 characters wide, like the act codes in the lists further down.
uint16_t LectureDonnees::rechercherCodeStructure(const Code& acte, Code& code) {
  return valeurActe(*this, "rechercherCodeStructure", "code structure d'un acte", acte,
                    [&](const NiveauActe& a) { code = codeFixe(a.codeStructure.c.data(), 13); });
}
uint16_t LectureDonnees::rechercherLibelleCourt(const Code& acte, Texte& libelle) {
  return valeurActe(*this, "rechercherLibelleCourt", "libelle court d'un acte", acte,
                    [&](const NiveauActe& a) { libelle = texte(a.libelleCourt); });
}
uint16_t LectureDonnees::rechercherLibelleLong(const Code& acte, Texte& libelle) {
  return valeurActe(*this, "rechercherLibelleLong", "libelle long d'un acte", acte,
                    [&](const NiveauActe& a) { libelle = texte(a.libelleLong); });
}
uint16_t LectureDonnees::rechercherConditionsGenerales(const Code& acte, Texte& t) {
  return valeurActe(*this, "rechercherConditionsGenerales", "conditions generales d'un acte", acte,
                    [&](const NiveauActe& a) { t = texte(a.conditionsGenerales); });
}
uint16_t LectureDonnees::rechercherNotesActe(const Code& acte, Texte& t) {
  return valeurActe(*this, "rechercherNotesActe", "notes d'un acte", acte,
                    [&](const NiveauActe& a) { t = texte(a.notes); });
}
// The type is a single character; a blank one gives an empty code with a status of success, and
// the same holds for the sex and travel cost searches below.
uint16_t LectureDonnees::rechercherTypeActe(const Code& acte, Code& type) {
  return valeurActe(*this, "rechercherTypeActe", "type d'un acte", acte,
                    [&](const NiveauActe& a) { type = codeCaractere(a.typeActe); });
}
uint16_t LectureDonnees::rechercherSexeCompatible(const Code& acte, Code& sexe) {
  return valeurActe(*this, "rechercherSexeCompatible", "sexe compatible avec un acte", acte,
                    [&](const NiveauActe& a) { sexe = codeCaractere(a.sexeCompatible); });
}
uint16_t LectureDonnees::rechercherFraisDeplacement(const Code& acte, Code& frais) {
  return valeurActe(*this, "rechercherFraisDeplacement", "frais de deplacement d'un acte", acte,
                    [&](const NiveauActe& a) { frais = codeCaractere(a.fraisDeplacement); });
}
// The number is copied as stored, so a 0 comes back with a status of success.
uint16_t LectureDonnees::rechercherCodeMenu(const Code& acte, unsigned long& codeMenu) {
  return valeurActe(*this, "rechercherCodeMenu", "code menu d'un acte", acte,
                    [&](const NiveauActe& a) { codeMenu = a.codeMenu; });
}
uint16_t LectureDonnees::rechercherDateCreation(const Code& acte, Date& date) {
  return valeurActe(*this, "rechercherDateCreation", "date de creation d'un acte", acte,
                    [&](const NiveauActe& a) { date = a.dateCreation; });
}
// The stored date is returned without being compared with anything; the act is found through its
// code alone, whether or not it has ended.
uint16_t LectureDonnees::rechercherDateFin(const Code& acte, Date& date) {
  return valeurActe(*this, "rechercherDateFin", "date de fin d'un acte", acte,
                    [&](const NiveauActe& a) { date = a.dateFin; });
}

// ---- act history at the date ----

namespace {

// A list from the act history in force at the date: `remplir` appends the elements.
template <class F>
uint16_t listeHistoActe(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte, const Date& date,
                        ListeCodes& liste, F remplir) {
  // The list is emptied here, before the search, so the `remplir` functions only append. It is the
  // same object that they capture by reference, which is why they must not empty it again.
  liste.vider();
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  echoDate(date);
  HistoriqueNiveauActe* h = nullptr;
  // The record depends on both the act and the date: an act that exists but has no history in
  // force at `date` gives no elements, and the status of the search is returned.
  uint16_t statut = l.chercherHistoActe(acte, date, &h);
  // The status of `remplir` replaces that of the search, so a list that could not be filled
  // completely is reported as a failure. Elements added before the failure stay in the list.
  if (statut == vod::VOD_OK) statut = remplir(*h);
  return j.fin(statut);
}

}  // namespace

// The incompatible acts come from the history record, not from the act itself, so the answer can
// change with the date.
uint16_t LectureDonnees::rechercherActesIncompatibles(const Code& acte, const Date& date, ListeCodes& actes) {
  return listeHistoActe(*this, "rechercherActesIncompatibles", "liste des actes incompatibles", acte, date, actes,
                        [&](const HistoriqueNiveauActe& h) {
                          uint16_t s = vod::VOD_OK;
                          // Elements are added in stored order, with no sorting or removal of
                          // duplicates here.
                          for (std::size_t i = 0; s == vod::VOD_OK && i < h.incompatibilites.size(); ++i)
                            s = ajouterCode(actes, h.incompatibilites[i].code.c.data(), 13, i,
                                            "Chargement code acte incompatible : %s");
                          return s;
                        });
}

// Procedures are themselves acts, hence the same 13 character codes as the incompatible acts.
uint16_t LectureDonnees::rechercherProcedures(const Code& acte, const Date& date, ListeCodes& actes) {
  return listeHistoActe(*this, "rechercherProcedures", "liste des procedures", acte, date, actes,
                        [&](const HistoriqueNiveauActe& h) {
                          uint16_t s = vod::VOD_OK;
                          for (std::size_t i = 0; s == vod::VOD_OK && i < h.procedures.size(); ++i)
                            s = ajouterCode(actes, h.procedures[i].code.c.data(), 13, i,
                                            "Chargement procedure : %s");
                          return s;
                        });
}

// Exemption codes are single characters, so they are added with ajouterCaractere and need no
// width.
uint16_t LectureDonnees::rechercherCodesExonerationTM(const Code& acte, const Date& date, ListeCodes& codes) {
  return listeHistoActe(*this, "rechercherCodesExonerationTM", "liste des codes d'exoneration TM", acte, date,
                        codes, [&](const HistoriqueNiveauActe& h) {
                          uint16_t s = vod::VOD_OK;
                          for (std::size_t i = 0; s == vod::VOD_OK && i < h.codesExoTM.size(); ++i)
                            s = ajouterCaractere(codes, h.codesExoTM[i].code, "Chargement code exo TM : %c");
                          return s;
                        });
}

// Two date filters apply in turn: the act history must be in force at `date`, then each package
// has its own period within it. An act whose packages are all out of period therefore gives an
// empty list and a status of success.
uint16_t LectureDonnees::rechercherActesForfaitCMU(Code acte, const Date& date, ListeCodes& forfaits) {
  return listeHistoActe(*this, "rechercherActesForfaitCMU", "liste des forfaits CMU compatibles", acte, date,
                        forfaits, [&](const HistoriqueNiveauActe& h) {
                          uint16_t s = vod::VOD_OK;
                          for (std::size_t i = 0; s == vod::VOD_OK && i < h.forfaitsCMU.size(); ++i) {
                            const ForfaitCMU& f = h.forfaitsCMU[i];
                            // Skipping leaves `s` at VOD_OK, so the loop goes on. The index handed
                            // to ajouterCode is the place in the stored vector and not in the
                            // result: with the second of three packages out of period, the values
                            // passed are 0 and 2.
                            if (!enVigueur(f.dateDebut, f.dateFin, date)) continue;
                            s = ajouterCode(forfaits, f.codeForfaitCMU.c.data(), 3, i,
                                            "Chargement acte forfait CMU : %s");
                          }
                          return s;
                        });
}

// Same search as the lists by date, but with a single character as the result. `code` is written
// only on success and is not cleared beforehand.
uint16_t LectureDonnees::rechercherAdmissionRemboursement(const Code& acte, const Date& date, Code& code) {
  Journal j("rechercherAdmissionRemboursement", "code d'admission au remboursement");
  echo("Code acte recherche", acte);
  echoDate(date);
  HistoriqueNiveauActe* h = nullptr;
  const uint16_t statut = chercherHistoActe(acte, date, &h);
  if (statut == vod::VOD_OK) code = codeCaractere(h->admissionRemboursement);
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherEntentePrealable(const Code& acte, const Date& date, Booleen& entente) {
  Journal j("rechercherEntentePrealable", "top entente prealable");
  echo("Code acte recherche", acte);
  echoDate(date);
  HistoriqueNiveauActe* h = nullptr;
  const uint16_t statut = chercherHistoActe(acte, date, &h);
  // Only 'O' gives yes. A blank or any other character is turned into 'N', so the caller sees no
  // third state and no error.
  if (statut == vod::VOD_OK) entente = Booleen(h->ententePrealable == 'O' ? 'O' : 'N');
  return j.fin(statut);
}

// ---- activity level ----

namespace {

// Counterpart of listeHistoActe for the lists held by the activity itself. No date is asked for,
// because phases, approvals, recommendations and extensions are stored on the activity and not in
// its history. The list is emptied before the search, so `remplir` only appends.
template <class F>
uint16_t listeActivite(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte,
                       const Code& activite, ListeCodes& liste, F remplir) {
  liste.vider();
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  echo("Code activite recherche", activite);
  NiveauActivite* a = nullptr;
  // Act and activity are looked up together, and a failure of either comes back as the status of
  // this one call, with the list left empty.
  uint16_t statut = l.chercherActivite(acte, activite, &a);
  if (statut == vod::VOD_OK) statut = remplir(*a);
  return j.fin(statut);
}

}  // namespace

// Gives the phase codes that the phase searches at the end of the file expect together with the
// same act and activity.
uint16_t LectureDonnees::rechercherPhasesDeTraitement(const Code& acte, const Code& activite, ListeCodes& phases) {
  return listeActivite(*this, "rechercherPhasesDeTraitement", "liste des phases d'une activite", acte, activite,
                       phases, [&](const NiveauActivite& a) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < a.phases.size(); ++i)
                           s = ajouterCaractere(phases, a.phases[i].codePhase, "Chargement code phase : %c");
                         return s;
                       });
}

// An activity without radio approvals is not an error: the loop does not run and the empty list
// comes back with VOD_OK.
uint16_t LectureDonnees::rechercherAgrementsRadio(const Code& acte, const Code& activite, ListeCodes& agrements) {
  return listeActivite(*this, "rechercherAgrementsRadio", "liste des agrements radio", acte, activite, agrements,
                       [&](const NiveauActivite& a) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < a.agrementsRadios.size(); ++i)
                           s = ajouterCode(agrements, a.agrementsRadios[i].code.c.data(), 2, i,
                                           "Chargement code agrement radio : %s");
                         return s;
                       });
}

// These codes are five characters wide; the width given must stay that of the stored field, since
// ajouterCode receives only a pointer to it.
uint16_t LectureDonnees::rechercherRMO(const Code& acte, const Code& activite, ListeCodes& rmo) {
  return listeActivite(*this, "rechercherRMO", "liste des RMO", acte, activite, rmo, [&](const NiveauActivite& a) {
    uint16_t s = vod::VOD_OK;
    for (std::size_t i = 0; s == vod::VOD_OK && i < a.recommendations.size(); ++i)
      s = ajouterCode(rmo, a.recommendations[i].code.c.data(), 5, i, "Chargement code RMO : %s");
    return s;
  });
}

// One character per extension, added in stored order until one fails.
uint16_t LectureDonnees::rechercherCodesExtensionDocumentaire(const Code& acte, const Code& activite,
                                                              ListeCodes& codes) {
  return listeActivite(*this, "rechercherCodesExtensionDocumentaire", "liste des extensions documentaires", acte,
                       activite, codes, [&](const NiveauActivite& a) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < a.extensionsDocumentaires.size(); ++i)
                           s = ajouterCaractere(codes, a.extensionsDocumentaires[i].code,
                                                "Chargement code extension documentaire : %c");
                         return s;
                       });
}

// ---- activity history at the date ----

namespace {

// Serves both single values and lists, so unlike listeActivite it does not empty anything: the
// list searches below have to call vider() themselves before coming here. `lire` returns a status
// because it may fail after the record has been found, as in rechercherRegleAssociation.
template <class F>
uint16_t histoActivite(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte,
                       const Code& activite, const Date& date, F lire) {
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  echo("Code activite recherche", activite);
  echoDate(date);
  HistoriqueNiveauActivite* h = nullptr;
  uint16_t statut = l.chercherHistoActivite(acte, activite, date, &h);
  // `lire` runs before this function returns, so the variables it captures by reference from the
  // calling method are still alive.
  if (statut == vod::VOD_OK) statut = lire(*h);
  return j.fin(statut);
}

}  // namespace

// The category belongs to the activity history, so the same act and activity may give another one
// at another date.
uint16_t LectureDonnees::rechercherCategorieMedicale(const Code& acte, const Code& activite, const Date& date,
                                                     Code& categorie) {
  return histoActivite(*this, "rechercherCategorieMedicale", "categorie medicale", acte, activite, date,
                       [&](const HistoriqueNiveauActivite& h) {
                         categorie = codeFixe(h.categorieMedicale.c.data(), 2);
                         return vod::VOD_OK;
                       });
}

uint16_t LectureDonnees::rechercherCodeRegroupement(const Code& acte, const Code& activite, const Date& date,
                                                    Code& code) {
  return histoActivite(*this, "rechercherCodeRegroupement", "code regroupement", acte, activite, date,
                       [&](const HistoriqueNiveauActivite& h) {
                         code = codeFixe(h.codeRegroupement.c.data(), 3);
                         // In verification mode a further search is made for a modification of
                         // this code, and its status goes to compter. That status does not reach
                         // the caller: `code` is already set and the result stays VOD_OK whatever
                         // this search finds.
                         if (verification_) compter(chercherModificationCodeRegroupement(acte, activite, date));
                         return vod::VOD_OK;
                       });
}

uint16_t LectureDonnees::rechercherClassesSpecialitesExecutant(const Code& acte, const Code& activite,
                                                               const Date& date, ListeCodes& classes) {
  // Emptied here because histoActivite does not do it. Without this line a failed search would
  // leave the previous classes in the list.
  classes.vider();
  return histoActivite(*this, "rechercherClassesSpecialitesExecutant", "classes de specialites executant", acte,
                       activite, date, [&](const HistoriqueNiveauActivite& h) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < h.classesSpecialites.size(); ++i)
                           s = ajouterCode(classes, h.classesSpecialites[i].code.c.data(), 2, i,
                                           "Chargement classe de specialite : %s");
                         return s;
                       });
}

// Returns the modifier codes alone; whether several of them may be used together is not looked at
// here.
uint16_t LectureDonnees::rechercherModificateursApplicables(const Code& acte, const Code& activite,
                                                            const Date& date, ListeCodes& modificateurs) {
  modificateurs.vider();
  return histoActivite(*this, "rechercherModificateursApplicables", "modificateurs applicables", acte, activite,
                       date, [&](const HistoriqueNiveauActivite& h) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < h.modificateurs.size(); ++i)
                           s = ajouterCaractere(modificateurs, h.modificateurs[i].code,
                                                "Chargement code modificateur : %c");
                         return s;
                       });
}

// Lists the acts of the same association records that rechercherRegleAssociation searches. A
// caller can take an act from this list and ask for its rule with the same act, activity and date.
uint16_t LectureDonnees::rechercherActesCompatibles(const Code& acte, const Code& activite, const Date& date,
                                                    ListeCodes& actes) {
  actes.vider();
  return histoActivite(*this, "rechercherActesCompatibles", "actes associes prevus", acte, activite, date,
                       [&](const HistoriqueNiveauActivite& h) {
                         uint16_t s = vod::VOD_OK;
                         for (std::size_t i = 0; s == vod::VOD_OK && i < h.associations.size(); ++i)
                           s = ajouterCode(actes, h.associations[i].codeActe.c.data(), 13, i,
                                           "Chargement code Acte : %s");
                         return s;
                       });
}

// Finds the activity history first, then goes through its associations one by one for the second
// act. `regle` is written only when a match is found. Unlike an empty list in the searches above,
// no match is an error here, VOD_ERR_ABSENT.
uint16_t LectureDonnees::rechercherRegleAssociation(const Code& acte, const Code& activite, const Code& acteAssocie,
                                                    Code& regle, const Date& date) {
  return histoActivite(*this, "rechercherRegleAssociation", "regle d'association de deux actes", acte, activite,
                       date, [&](const HistoriqueNiveauActivite& h) {
                         echo("Code acte associe", acteAssocie);
                         // The key is brought to the 13 byte width of the stored codes, since the
                         // comparison below is made on raw bytes. It is not NUL ended and must not
                         // be used as a string.
                         char cle[13];
                         const uint16_t s = initBufferCode(acteAssocie, cle, 13);
                         // A code that cannot be put in that form ends the search with its own
                         // status, distinct from that of a missing association.
                         if (s != vod::VOD_OK) return s;
                         for (const Association& a : h.associations) {
                           // All 13 bytes count, padding included, so a shorter code matches only
                           // if both sides are filled in the same way.
                           if (std::memcmp(a.codeActe.c.data(), cle, 13) != 0) continue;
                           // The first match wins: if the same act were stored twice, the rule of
                           // the later record would not be seen.
                           regle = Code(a.regleTarifaire);
                           return vod::VOD_OK;
                         }
                         Trace::erreur(M, "ERREUR: pas d'association trouve pour ce couple acte-activite");
                         return vod::VOD_ERR_ABSENT;
                       });
}

// ---- phase level ----

namespace {

// Common path of the phase searches, which need act, activity and phase together. Like
// histoActivite it empties nothing, so a list search has to do so before the call, and a single
// value keeps its old content on failure.
template <class F>
uint16_t valeurPhase(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte, const Code& activite,
                     const Code& phase, F lire) {
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  echo("Code activite recherche", activite);
  echo("Code phase recherche", phase);
  NiveauPhase* p = nullptr;
  uint16_t statut = l.chercherPhase(acte, activite, phase, &p);
  if (statut == vod::VOD_OK) statut = lire(*p);
  return j.fin(statut);
}

}  // namespace

// The number of teeth is kept as a two character code, not as an integer, and is returned in that
// form.
uint16_t LectureDonnees::rechercherNombreDents(const Code& acte, const Code& activite, const Code& phase,
                                               Code& nombre) {
  return valeurPhase(*this, "rechercherNombreDents", "nombre de dents", acte, activite, phase,
                     [&](const NiveauPhase& p) {
                       nombre = codeFixe(p.nombreDents.c.data(), 2);
                       return vod::VOD_OK;
                     });
}

// Phase ages are whole years.
uint16_t LectureDonnees::rechercherAgeMinimal(const Code& acte, const Code& activite, const Code& phase,
                                              Periode& age) {
  return valeurPhase(*this, "rechercherAgeMinimal", "age minimal", acte, activite, phase, [&](const NiveauPhase& p) {
    // The second part of the period is therefore 0: a stored minimum of 12 gives Periode(12, 0).
    age = Periode(p.ageMinimum, 0);
    return vod::VOD_OK;
  });
}

uint16_t LectureDonnees::rechercherAgeMaximal(const Code& acte, const Code& activite, const Code& phase,
                                              Periode& age) {
  return valeurPhase(*this, "rechercherAgeMaximal", "age maximal", acte, activite, phase, [&](const NiveauPhase& p) {
    // The stored maximum is passed on unchanged, so a value of 0 is returned as an age of 0 and is
    // not singled out as "no limit".
    age = Periode(p.ageMaximum, 0);
    return vod::VOD_OK;
  });
}

uint16_t LectureDonnees::rechercherDentsIncompatibles(const Code& acte, const Code& activite, const Code& phase,
                                                      ListeCodes& dents) {
  // Emptied before valeurPhase for the same reason as in the activity lists: an unknown phase must
  // leave an empty list, not earlier teeth.
  dents.vider();
  return valeurPhase(*this, "rechercherDentsIncompatibles", "dents incompatibles", acte, activite, phase,
                     [&](const NiveauPhase& p) {
                       uint16_t s = vod::VOD_OK;
                       // Each tooth is a two character code. The loop stops at the first one that
                       // cannot be added, and its status is the one the caller receives.
                       for (std::size_t i = 0; s == vod::VOD_OK && i < p.dentsIncompatibles.size(); ++i)
                         s = ajouterCode(dents, p.dentsIncompatibles[i].code.c.data(), 2, i,
                                         "Chargement code dent incompatible : %s");
                       return s;
                     });
}
