// The read view's frame: the read counter, key buffers, the sorted-table lookups, the act lookup
// with its lazy load and the level and history chains, the checks of the user modifications,
// and the queries on the act index and on the referential's header.
#include "lecture_donnees.h"

#include <cstring>
#include <memory>

#include "lecture_commun.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_grilles.h"
#include "lignes_modificateurs.h"
#include "lignes_modifications.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_tarifs.h"
#include "lignes_textes.h"
#include "niveau_acte.h"
#include "referentiel.h"

using namespace lecture;

// A null referential is accepted here. It shows up later: `verrouillerLecture` and the header
// readers answer VOD_REFERENTIEL_ABSENT, while the table lookups see a null table and answer
// VOD_ERR_ABSENT.
LectureDonnees::LectureDonnees(Referentiel* referentiel) : referentiel_(referentiel) {}

// ---- access ----

uint16_t LectureDonnees::verrouillerLecture() {
  if (referentiel_ == nullptr) {
    Trace::erreur(M, "R\xE9" "f\xE9" "rentiel non charg\xE9 en m\xE9moire");
    return vod::VOD_REFERENTIEL_ABSENT;
  }
  // This test must come before the increment, so that a refused reader leaves no trace in the
  // counter.
  if (referentiel_->compteurEcriture != 0) {
    Trace::erreur(M, "R\xE9" "f\xE9" "rentiel en cours de modification (%d \xE9" "crivain)",
                  static_cast<int>(referentiel_->compteurEcriture));
    return vod::VOD_REFERENTIEL_OCCUPE;
  }
  ++referentiel_->compteurLecture;
  return vod::VOD_OK;
}

// Gives back one read access. Two successful locks need two releases before the counter is back at
// its starting value. The status is VOD_OK even when there was nothing to release.
uint16_t LectureDonnees::libererAcces() {
  // A release without its lock must not wrap the counter round.
  if (referentiel_ != nullptr && referentiel_->compteurLecture > 0) --referentiel_->compteurLecture;
  return vod::VOD_OK;
}

// Switching the check on or off also sets the counter back to 0, so the count has to be read
// before the check is switched off.
uint16_t LectureDonnees::activerVerificationModification(bool activer) {
  verification_ = activer;
  compteurModifications_ = 0;
  return vod::VOD_OK;
}

// Gives the modifications counted since the last call of `activerVerificationModification`.
// Reading does not reset the count.
uint16_t LectureDonnees::lireVerificationModification(Nombre& compteur) const {
  compteur = Nombre(static_cast<long>(compteurModifications_));
  return vod::VOD_OK;
}

// Takes the answer of a modification check and counts it only while the check is switched on.
// Answers given while it is off are lost, not caught up later.
void LectureDonnees::compter(bool trouvee) {
  if (verification_ && trouvee) ++compteurModifications_;
}

// Puts a code in the form of a fixed table field: left-aligned, filled up with blanks and without
// a final '\0'. "AB" in a width of 3 gives 'A', 'B', ' '. The result must therefore be compared
// over its full width with memcmp, not with strcmp. The buffer must hold at least `largeur` bytes.
uint16_t LectureDonnees::initBufferCode(const Code& code, char* buffer, std::size_t largeur) {
  Trace::debut(M, "LectureDonnees::initBufferCode, initialisation d'un buffer a partir d'un code");
  uint16_t statut = vod::VOD_OK;
  const char* texte = code.lireValeur();
  const std::size_t n = std::strlen(texte);
  // A code that is too long is refused rather than cut, as a cut key could match the row of
  // another code. The buffer is left unwritten in that case, so callers must check the status
  // before using it.
  if (n > largeur) {
    Trace::erreur(M, "La taille du code excede la taille attendue pour le buffer");
    statut = vod::VOD_ERR_TABLE;
  } else {
    std::memcpy(buffer, texte, n);
    // When the code fills the field exactly, the length here is 0 and nothing is added.
    std::memset(buffer + n, ' ', largeur - n);
  }
  Trace::fin(M, "Code retour de LectureDonnees::initBufferCode : 0x%04X", statut);
  return statut;
}

// Without a referential the answer is a null table, which the halving search takes as absent and
// the row-by-row scans as having no rows. The cast makes the call go through the const
// referential.
const Table* LectureDonnees::table(unsigned short id) const {
  return referentiel_ != nullptr ? static_cast<const Referentiel*>(referentiel_)->table(id) : nullptr;
}

// Gives a table and first loads it if its loading was put off. A missing table still returns
// VOD_OK with `*t` null, and the search that follows reports it as absent. A failed load returns
// its own status.
uint16_t LectureDonnees::tablePrete(unsigned short id, const Table** t) {
  *t = table(id);
  // The halving search accepts only a table in state CHARGEE, so without this step a deferred
  // table would look as if it had no such key. The pointer is taken before the load and kept after
  // it, so loading must fill this same Table object.
  if (*t != nullptr && (*t)->etatTable() == Table::DIFFEREE) {
    const uint16_t statut = referentiel_->chargerTable(id);
    if (statut != vod::VOD_OK) return statut;
  }
  return vod::VOD_OK;
}

namespace {

// The end of a sorted lookup: its message when the key is absent.
uint16_t absent(uint16_t statut, const char* message) {
  // Only the absent key gets its message here. A missing row has already been traced by
  // `dichotomie`, and a code too long for its field by `initBufferCode`. The status passes through
  // unchanged.
  if (statut == vod::VOD_ERR_ABSENT && message != nullptr) Trace::erreur(M, "%s", message);
  return statut;
}

// The width is deduced from the array itself, so the padding cannot disagree with the size of the
// key buffer. This needs a true array: a pointer would not compile.
template <std::size_t N>
uint16_t tampon(const Code& code, char (&buffer)[N]) {
  return LectureDonnees::initBufferCode(code, buffer, N);
}

}  // namespace

// ---- acts ----

uint16_t LectureDonnees::chercherActeDansIndex(const Code& acte, Index** ligne) {
  char cle[13];
  uint16_t statut = tampon(acte, cle);
  if (statut != vod::VOD_OK) return statut;
  // Table 0 must be sorted in memcmp order over the 13 bytes of `codeActe`. With 5 rows, row 2 is
  // compared first; a smaller key leaves rows 0 and 1, and row 1 is compared next.
  statut = dichotomie<Index>(
      table(0), [&](const Index& l) { return comparerOctets(cle, l.codeActe.c.data(), 13); }, ligne);
  return absent(statut, "code acte non trouve dans la table d'Index");
}

// Loads the act at its first request and keeps it in its index row, so later calls return the same
// object without another load. The index row owns the act: the caller gets a plain pointer, must
// not delete it, and may use it only as long as the row keeps it. `*niveau` is written only on
// success.
uint16_t LectureDonnees::chercherActe(const Code& acte, NiveauActe** niveau) {
  Journal j("chercherActe", "recherche et chargement d'un acte");
  echo("Code acte recherche", acte);
  Index* ligne = nullptr;
  uint16_t statut = chercherActeDansIndex(acte, &ligne);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (ligne->donneesActe) {
    *niveau = ligne->donneesActe.get();
    return j.fin(vod::VOD_OK);
  }
  // The flag without an act means that a load has begun and not ended. The call answers "busy"
  // instead of waiting or starting a second load for the same row.
  if (ligne->chargementEnCours) {
    Trace::erreur(M, "Acte %s en cours de chargement par un autre thread", acte.lireValeur());
    return j.fin(vod::VOD_REFERENTIEL_OCCUPE);
  }
  auto nouveau = std::make_unique<NiveauActe>();
  // Set before the load starts, so that a call meeting this row in the meantime is turned away
  // above, and `rechercherChargementActe` already answers 'O'.
  ligne->chargementEnCours = true;
  char cle[13];
  tampon(acte, cle);  // fits: the index search took it
  // The referential cannot be null here, since the index search would have found no table and
  // returned earlier. The data goes into a separate object, not into the row.
  statut = referentiel_->chargerActe(ligne->positionDonnees, *nouveau, cle);
  // Cleared before the status is tested, so that a failed load does not leave the row busy for
  // good.
  ligne->chargementEnCours = false;
  if (statut != vod::VOD_OK) return j.fin(statut);  // the row stays without act: tried again later
  // The act is attached only once completely loaded, so the row never shows a half-filled one;
  // after a failure the unique_ptr destroys it.
  ligne->donneesActe = std::move(nouveau);
  *niveau = ligne->donneesActe.get();
  return j.fin(vod::VOD_OK);
}

// Goes down from the act to one of its activities, loading the act if needed. Only the first
// character of the activity code takes part in the search; an empty code searches for '\0'. Any
// failure on the act is returned as it is.
uint16_t LectureDonnees::chercherActivite(const Code& acte, const Code& activite, NiveauActivite** niveau) {
  NiveauActe* a = nullptr;
  const uint16_t statut = chercherActe(acte, &a);
  if (statut != vod::VOD_OK) return statut;
  return a->chercherActivite(premier(activite), niveau);
}

// Adds one level to `chercherActivite`: act, then activity, then phase. The first level that fails
// ends the chain, and its status tells the caller what went wrong.
uint16_t LectureDonnees::chercherPhase(const Code& acte, const Code& activite, const Code& phase,
                                       NiveauPhase** niveau) {
  NiveauActivite* a = nullptr;
  const uint16_t statut = chercherActivite(acte, activite, &a);
  if (statut != vod::VOD_OK) return statut;
  return a->chercherNiveauPhase(premier(phase), niveau);
}

// The three history searches first resolve their level, then let that level choose the history for
// the date. If the level is not found, `*h` is not touched.
uint16_t LectureDonnees::chercherHistoActe(const Code& acte, const Date& date, HistoriqueNiveauActe** h) {
  NiveauActe* a = nullptr;
  const uint16_t statut = chercherActe(acte, &a);
  return statut != vod::VOD_OK ? statut : a->chercherHistorique(h, date);
}

uint16_t LectureDonnees::chercherHistoActivite(const Code& acte, const Code& activite, const Date& date,
                                               HistoriqueNiveauActivite** h) {
  NiveauActivite* a = nullptr;
  const uint16_t statut = chercherActivite(acte, activite, &a);
  return statut != vod::VOD_OK ? statut : a->chercherHistorique(h, date);
}

uint16_t LectureDonnees::chercherHistoPhase(const Code& acte, const Code& activite, const Code& phase,
                                            const Date& date, HistoriqueNiveauPhase** h) {
  NiveauPhase* p = nullptr;
  const uint16_t statut = chercherPhase(acte, activite, phase, &p);
  return statut != vod::VOD_OK ? statut : p->chercherHistorique(h, date);
}

// ---- sorted-table lookups ----

uint16_t LectureDonnees::chercherAssociationNP(const Code& code, unsigned long& position) {
  const char c = premier(code);
  return absent(dichotomie<AssociationNonPrevue>(
                    table(1), [&](const AssociationNonPrevue& l) { return comparerCaracteres(c, l.codeAssociation); },
                    nullptr, &position),
                "Code 'Association Non Prevue' non trouve dans la table des associations non prevues");
}

uint16_t LectureDonnees::chercherRegleTarifaire(const Code& code, RegleTarifaire** ligne) {
  const char c = premier(code);
  return absent(dichotomie<RegleTarifaire>(
                    table(3), [&](const RegleTarifaire& l) { return comparerCaracteres(c, l.codeRegle); }, ligne),
                "Code 'Regle Tarifaire' non trouve dans la table des Regles Tarifaires");
}

// The two-byte key is blank-padded: a one-character code "7" is searched as "7 ". A longer code is
// refused with VOD_ERR_TABLE before the table is read.
uint16_t LectureDonnees::chercherSpecialite(const Code& specialite, Specialite** ligne) {
  char cle[2];
  const uint16_t statut = tampon(specialite, cle);
  if (statut != vod::VOD_OK) return statut;
  return absent(dichotomie<Specialite>(
                    table(5), [&](const Specialite& l) { return comparerOctets(cle, l.specialite.c.data(), 2); },
                    ligne),
                "Code specialite non trouve dans la table Specialite");
}

uint16_t LectureDonnees::chercherClasseSpecialite(const Code& classe, ClasseSpecialite** ligne) {
  char cle[2];
  const uint16_t statut = tampon(classe, cle);
  if (statut != vod::VOD_OK) return statut;
  return absent(
      dichotomie<ClasseSpecialite>(
          table(7), [&](const ClasseSpecialite& l) { return comparerOctets(cle, l.classeSpecialite.c.data(), 2); },
          ligne),
      "Code classe specialite non trouve dans la table Classes Specialites");
}

// Same path as the other padded keys, here over 3 bytes: a code of 4 characters gives
// VOD_ERR_TABLE and not an absent row.
uint16_t LectureDonnees::chercherCaisseJoursFeries(const Code& caisse, JourFerieCaisse** ligne) {
  char cle[3];
  const uint16_t statut = tampon(caisse, cle);
  if (statut != vod::VOD_OK) return statut;
  return absent(dichotomie<JourFerieCaisse>(
                    table(11), [&](const JourFerieCaisse& l) { return comparerOctets(cle, l.codeCaisse.c.data(), 3); },
                    ligne),
                "Code caisse non trouve dans la table des Jours Feries Caisse");
}

// Unlike most lookups here, an absent key is returned without an error trace, whether the nature
// is too long or simply not in table 16.
uint16_t LectureDonnees::chercherObligationCodage(const Code& nature, ObligationCodage** ligne) {
  // A nature longer than its field is simply absent.
  if (std::strlen(nature.lireValeur()) > 3) return vod::VOD_ERR_ABSENT;
  char cle[3];
  // The status can be ignored because the length was checked just above, so the buffer is sure to
  // be filled.
  tampon(nature, cle);
  return dichotomie<ObligationCodage>(
      table(16), [&](const ObligationCodage& l) { return comparerOctets(cle, l.codeNaturePrestation.c.data(), 3); },
      ligne);
}

uint16_t LectureDonnees::chercherModificateur(const Code& code, unsigned long& position) {
  const char c = premier(code);
  return absent(dichotomie<Modificateur>(
                    table(22), [&](const Modificateur& l) { return comparerCaracteres(c, l.codeModificateur); },
                    nullptr, &position),
                "Code modificateur non trouve dans la table des modificateurs");
}

// Turns the position found by `chercherModificateur` into the row.
uint16_t LectureDonnees::modificateur(const Code& code, Modificateur** ligne) {
  unsigned long position = 0;
  const uint16_t statut = chercherModificateur(code, position);
  if (statut != vod::VOD_OK) return statut;
  *ligne = dynamic_cast<Modificateur*>(table(22)->ligne(position));
  return vod::VOD_OK;
}

// Table 31 may be loaded on demand, hence `tablePrete` first; a load failure is returned instead
// of being taken for an unknown menu.
uint16_t LectureDonnees::chercherMenuArborescence(unsigned long codeMenu, Arborescence** ligne) {
  const Table* t = nullptr;
  const uint16_t statut = tablePrete(31, &t);
  if (statut != vod::VOD_OK) return statut;
  return absent(dichotomie<Arborescence>(
                    t,
                    [&](const Arborescence& l) {
                      // The order comes from comparisons and not from a difference, because a
                      // difference of unsigned values cannot be negative: 2 - 5 would wrap to a
                      // huge number and send the search the wrong way.
                      return codeMenu < l.codeMenu ? -1 : codeMenu > l.codeMenu ? 1 : 0;
                    },
                    ligne),
                "Code menu non trouve dans la table Arborescence");
}

// The key is free text, so it is compared with strcmp without padding or a length limit. Table 45
// must be sorted in that same byte order.
uint16_t LectureDonnees::chercherServiceDebrayable(const Texte& identifiant, ServiceDebrayable** ligne) {
  const char* cle = identifiant.lireValeur();
  return absent(dichotomie<ServiceDebrayable>(
                    table(45),
                    [&](const ServiceDebrayable& l) {
                      // A row without an identifier gets a text to compare with, as strcmp must
                      // not receive a null pointer.
                      const int c = std::strcmp(cle, l.identifiant ? l.identifiant->c_str() : "");
                      return c < 0 ? -1 : c > 0 ? 1 : 0;
                    },
                    ligne),
                "Identifiant service non trouve");
}

// Does not go through `absent`, because an unknown rule writes two error lines instead of one. The
// statuses are the same as for the other padded keys, here over 10 bytes.
uint16_t LectureDonnees::chercherRegleEnErreur(const Code& reference, ReferenceRegleEnErreur** ligne) {
  char cle[10];
  const uint16_t statut = tampon(reference, cle);
  if (statut != vod::VOD_OK) return statut;
  const uint16_t s = dichotomie<ReferenceRegleEnErreur>(
      table(47), [&](const ReferenceRegleEnErreur& l) { return comparerOctets(cle, l.referenceRegle.c.data(), 10); },
      ligne);
  if (s == vod::VOD_ERR_ABSENT) {
    Trace::erreur(M, "Identifiant regle non trouve");
    Trace::erreur(M, "Identifiant regle outrepassee non trouve dans la table References Regles En Erreur");
  }
  return s;
}

uint16_t LectureDonnees::chercherIndicateurForcage(const Code& indicateur, PrioriteIndicateurForcage** ligne) {
  const char c = premier(indicateur);
  return absent(
      dichotomie<PrioriteIndicateurForcage>(
          table(54), [&](const PrioriteIndicateurForcage& l) { return comparerCaracteres(c, l.indicateurForcage); },
          ligne),
      "Code indicateur de forcage non trouve dans la table Priorites Indicateurs Forcage");
}

uint16_t LectureDonnees::chercherIdentifiantRegle(const Code& identifiant, ReferenceCdC** ligne) {
  char cle[10];
  const uint16_t statut = tampon(identifiant, cle);
  if (statut != vod::VOD_OK) return statut;
  return absent(dichotomie<ReferenceCdC>(
                    table(55), [&](const ReferenceCdC& l) { return comparerOctets(cle, l.identifiant.c.data(), 10); },
                    ligne),
                "Identifiant regle non trouve");
}

// Gives the position in table 56. The length is checked first so that a long indicator is reported
// as absent, with the usual message, and not as VOD_ERR_TABLE.
uint16_t LectureDonnees::chercherIndicateur(const Code& indicateur, unsigned long& position) {
  const char* message = "Indicateur de forcage non trouve dans la table Exceptions Priorite Indicateurs";
  // An indicator longer than its field is simply absent.
  if (std::strlen(indicateur.lireValeur()) > 1) return absent(vod::VOD_ERR_ABSENT, message);
  char cle[1];
  // Padding matters even for one byte: an empty indicator is searched as a blank, whereas
  // `premier` would give '\0', as it does in `chercherIndicateurForcage`.
  tampon(indicateur, cle);
  return absent(dichotomie<ExceptionPrioriteIndicateur>(
                    table(56),
                    [&](const ExceptionPrioriteIndicateur& l) { return comparerCaracteres(cle[0], l.indicateur); },
                    nullptr, &position),
                message);
}

// The keyword is compared byte for byte as received: no change of case or accents is made here, so
// the caller must pass it in the form stored in table 58. That table is loaded first if it was
// deferred.
uint16_t LectureDonnees::chercherMotCle(const Texte& motCleCanonique, MotCle** ligne) {
  const Table* t = nullptr;
  const uint16_t statut = tablePrete(58, &t);
  if (statut != vod::VOD_OK) return statut;
  const char* cle = motCleCanonique.lireValeur();
  return absent(dichotomie<MotCle>(
                    t,
                    [&](const MotCle& l) {
                      const int c = std::strcmp(cle, l.motCleCanonique ? l.motCleCanonique->c_str() : "");
                      return c < 0 ? -1 : c > 0 ? 1 : 0;
                    },
                    ligne),
                "Mot cle non trouve dans la table Mots Cles");
}

// Choosing by date cannot use halving, so the rows of table 13 are read from the first and the
// first one in force wins. A row ending 2020/12/31 still applies on that day. No row in force, or
// no table, gives VOD_ERR_HISTORIQUE.
uint16_t LectureDonnees::chercherReductionNonConventionnes(const Date& date, ReductionNonConventionne** ligne) {
  Journal j("chercherReductionNonConventionnes", "recherche de la reduction non conventionnee");
  echoDate(date);
  const Table* t = table(13);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    auto* l = dynamic_cast<ReductionNonConventionne*>(t->ligne(i));
    // Stops on a bad row instead of skipping it, so that a damaged table is not mistaken for a
    // date without a reduction.
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    if (enVigueur(l->dateDebut, l->dateFin, date)) {
      *ligne = l;
      return j.fin(vod::VOD_OK);
    }
  }
  Trace::erreur(M, "pas de reduction non conventionnee trouve a la date de reference");
  return j.fin(vod::VOD_ERR_HISTORIQUE);
}

// ---- user modifications met ----

namespace {

// The first row of modification table `id`, from the first, for which `cle(row)` holds and whose
// effect is not after `date`.
template <class T, class F>
bool modificationEnVigueur(const Table* t, const Date& date, F cle) {
  // A missing table counts as holding no modification. A missing row or one of another class is
  // passed over, unlike in `dichotomie`, because the answer is a plain yes or no. A row taking
  // effect on the very day of `date` counts.
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const T* l = dynamic_cast<const T*>(t->ligne(i));
    if (l != nullptr && !(date < l->dateEffet) && cle(*l)) return true;
  }
  return false;
}

bool sortieModification(const char* nom, bool trouvee) {
  // The yes or no is traced in the form of a status, and here 0x0001 means found, not an error.
  Trace::fin(M, "Code retour de LectureDonnees::%s : 0x%04X", nom, trouvee ? 1u : 0u);
  return trouvee;
}

}  // namespace

// Looks for a modified unit price of this act, activity and phase in table 35. A bool has no room
// for an error: an act code longer than 13 characters gives false. The answer is only returned;
// `compter` is not called here.
bool LectureDonnees::chercherModificationPrixUnitaire(const Code& acte, const Code& activite, const Code& phase,
                                                      const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationPrixUnitaire, recherche de la presence d'un prix unitaire "
                  "dans la tables des modifications");
  char cle[13];
  const bool trouvee =
      tampon(acte, cle) == vod::VOD_OK &&
      modificationEnVigueur<ModificationPrixUnitaire>(table(35), date, [&](const ModificationPrixUnitaire& l) {
        return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 && l.codeActivite == premier(activite) &&
               l.codePhase == premier(phase);
      });
  return sortieModification("chercherModificationPrixUnitaire", trouvee);
}

bool LectureDonnees::chercherModificationSupplementCharge(const Code& acte, const Code& activite, const Code& phase,
                                                          const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationSupplementCharge, recherche de la presence d'un supplement "
                  "de charges dans la tables des modifications");
  char cle[13];
  const bool trouvee = tampon(acte, cle) == vod::VOD_OK &&
                       modificationEnVigueur<ModificationSupplementCharge>(
                           table(36), date, [&](const ModificationSupplementCharge& l) {
                             return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                    l.codeActivite == premier(activite) && l.codePhase == premier(phase);
                           });
  return sortieModification("chercherModificationSupplementCharge", trouvee);
}

// The position must match as well as act, activity and phase: a modification recorded for another
// position of the same act does not count.
bool LectureDonnees::chercherModificationMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                                       unsigned short position, const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationMajorationDOM, recherche de la presence d'une majoration "
                  "DOM dans la tables des modifications");
  char cle[13];
  const bool trouvee =
      tampon(acte, cle) == vod::VOD_OK &&
      modificationEnVigueur<ModificationMajorationDOM>(table(37), date, [&](const ModificationMajorationDOM& l) {
        return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 && l.codeActivite == premier(activite) &&
               l.codePhase == premier(phase) && l.positionDOM == position;
      });
  return sortieModification("chercherModificationMajorationDOM", trouvee);
}

// The grid is compared by value, without the range check of `grilleStockable`: a number held by no
// row simply gives false.
bool LectureDonnees::chercherModificationRegleAssociationNP(const Code& code, const Nombre& grille,
                                                            const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationRegleAssociationNP, recherche de la presence d'un "
                  "coefficient d'association dans la tables des modifications");
  const bool trouvee = modificationEnVigueur<ModificationRegleAssociationNonPrevue>(
      table(38), date, [&](const ModificationRegleAssociationNonPrevue& l) {
        return l.codeAssociation == premier(code) && l.codeGrille == grille.lireValeur();
      });
  return sortieModification("chercherModificationRegleAssociationNP", trouvee);
}

bool LectureDonnees::chercherModificationSeuil(unsigned short position, const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationSeuil, recherche de la presence d'un seuil dans la tables "
                  "des modifications");
  const bool trouvee = modificationEnVigueur<ModificationSeuil>(
      table(39), date, [&](const ModificationSeuil& l) { return l.positionSeuil == position; });
  return sortieModification("chercherModificationSeuil", trouvee);
}

bool LectureDonnees::chercherModificationModificateur(const Code& code, const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationModificateur, recherche de la presence d'un modificateur "
                  "dans la tables des modifications");
  const bool trouvee = modificationEnVigueur<ModificationModificateur>(
      table(40), date, [&](const ModificationModificateur& l) { return l.codeModificateur == premier(code); });
  return sortieModification("chercherModificationModificateur", trouvee);
}

// These rows have no key to compare, so a single row of table 41 already in effect at the date is
// enough.
bool LectureDonnees::chercherModificationReductionNC(const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationReductionNC, recherche de la presence d'une reduction non "
                  "conventionnee dans la tables des modifications");
  const bool trouvee =
      modificationEnVigueur<ModificationNonConventionne>(table(41), date, [](const ModificationNonConventionne&) {
        return true;
      });
  return sortieModification("chercherModificationReductionNC", trouvee);
}

// The phase plays no part: one row covers the act and activity whatever the phase.
bool LectureDonnees::chercherModificationCodeRegroupement(const Code& acte, const Code& activite,
                                                          const Date& date) {
  Trace::debut(M, "LectureDonnees::chercherModificationCodeRegroupement, recherche de la presence d'un code "
                  "regroupement dans la tables des modifications");
  char cle[13];
  const bool trouvee = tampon(acte, cle) == vod::VOD_OK &&
                       modificationEnVigueur<ModificationCodeRegroupement>(
                           table(42), date, [&](const ModificationCodeRegroupement& l) {
                             return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                    l.codeActivite == premier(activite);
                           });
  return sortieModification("chercherModificationCodeRegroupement", trouvee);
}

// ---- index and header ----

bool LectureDonnees::rechercherExistenceActe(const Code& acte) {
  Journal j("rechercherExistenceActe", "recherche de l'existence d'un acte");
  echo("Code acte recherche", acte);
  Index* ligne = nullptr;
  return j.finBool(chercherActeDansIndex(acte, &ligne) == vod::VOD_OK);
}

// 'O' is also given while a load is still under way, so it does not promise that `chercherActe`
// will succeed at once: it may answer VOD_REFERENTIEL_OCCUPE. On failure `charge` keeps its former
// value.
uint16_t LectureDonnees::rechercherChargementActe(const Code& acte, Booleen& charge) {
  Journal j("rechercherChargementActe", "l'acte est-il en memoire");
  echo("Code acte recherche", acte);
  Index* ligne = nullptr;
  const uint16_t statut = chercherActeDansIndex(acte, &ligne);
  if (statut == vod::VOD_OK) charge = Booleen(ligne->donneesActe || ligne->chargementEnCours ? 'O' : 'N');
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherPositionActe(const Code& acte, unsigned long& position) {
  Journal j("rechercherPositionActe", "position d'un acte dans le fichier");
  echo("Code acte recherche", acte);
  Index* ligne = nullptr;
  const uint16_t statut = chercherActeDansIndex(acte, &ligne);
  // This is the data position that `chercherActe` passes to the loader, not the rank of the row in
  // the index.
  if (statut == vod::VOD_OK) position = ligne->positionDonnees;
  return j.fin(statut);
}

// Lists the act codes starting with a prefix, in the order of table 0, by reading every row. The
// list is emptied first, so even an early return leaves no old codes. If a row fails, the codes
// added before it stay in the list.
uint16_t LectureDonnees::rechercherCodesActes(ListeCodes& codes, const char* prefixe) {
  codes.vider();
  Journal j("rechercherCodesActes", "liste des codes actes commencant par un prefixe");
  const char* p = prefixe != nullptr ? prefixe : "";
  const std::size_t n = std::strlen(p);
  Trace::ecrire(M, "Prefixe : %s", p);
  // No 13-byte code can start with a longer prefix, so the list is empty and the status VOD_OK.
  // The test also keeps the memcmp below within the field.
  if (n > 13) return j.fin(vod::VOD_OK);
  const Table* t = table(0);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const Index*>(t->ligne(i));
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    // Only the first `n` bytes are compared: "AB" keeps "ABCD001" and drops "ACCD001". A prefix of
    // length 0 keeps every row. Case counts.
    if (std::memcmp(l->codeActe.c.data(), p, n) != 0) continue;
    // An all-blank code ends the listing with VOD_ERR_TABLE; the row number is passed so that the
    // trace can name the row.
    const uint16_t statut = ajouterCode(codes, l->codeActe.c.data(), 13, static_cast<std::size_t>(i));
    if (statut != vod::VOD_OK) return j.fin(statut);
  }
  return j.fin(vod::VOD_OK);
}

namespace {

// The header of the referential, for the header readers (which the caller's lock covers).
const EnteteReferentiel* entete(const Referentiel* r) { return r != nullptr ? &r->entete() : nullptr; }

}  // namespace

// The header readers neither take the lock nor count a read. Each tests for a missing referential
// before writing, so the output keeps its former value on VOD_REFERENTIEL_ABSENT.
uint16_t LectureDonnees::lireVersionReferentiel(Code& version) {
  Trace::debutFin(M, "LectureDonnees::lireVersionReferentiel");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  version = Code(e->version.c_str(), e->version.size());
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireVersionBaseCCAM(Code& version) {
  Trace::debutFin(M, "LectureDonnees::lireVersionBaseCCAM");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  version = Code(e->versionBaseCCAM.c_str(), e->versionBaseCCAM.size());
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireVersionMinLogicielle(Code& version) {
  Trace::debutFin(M, "LectureDonnees::lireVersionMinLogicielle");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  version = Code(e->versionMinimale.c_str(), e->versionMinimale.size());
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireNumeroRevisionReferentiel(Nombre& revision) {
  Trace::debutFin(M, "LectureDonnees::lireNumeroRevisionReferentiel");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  revision = Nombre(static_cast<long>(e->revision));
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireVariante(Code& variante) {
  Trace::debutFin(M, "LectureDonnees::lireVariante");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  variante = Code(e->variante.c_str(), e->variante.size());
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireCommentaireReferentiel(Texte& commentaire) {
  Trace::debutFin(M, "LectureDonnees::lireCommentaireReferentiel");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  // The comment is optional in the header; its absence still gives VOD_OK, and `copier` is not
  // handed a null pointer.
  commentaire.copier(e->commentaire ? e->commentaire->c_str() : "");
  return vod::VOD_OK;
}

uint16_t LectureDonnees::lireDateModification(Date& date) {
  Trace::debutFin(M, "LectureDonnees::lireDateModification");
  const EnteteReferentiel* e = entete(referentiel_);
  if (e == nullptr) return vod::VOD_REFERENTIEL_ABSENT;
  date = e->dateDerniereModification;
  return vod::VOD_OK;
}
