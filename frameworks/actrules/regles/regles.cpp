/*
 * Answers the rules' shared questions by querying the read view `lecture_` and turning its reply
 * into a filled error, a yes/no or a status. Both ways of filling an error meet in `remplir`; the
 * three verifiability checks each resolve the rule's reference first, then look for it in the
 * lists of the lines concerned. Results computed here are written only once the lookups they need
 * have succeeded, so a caller must test the status before using them. The modification counter
 * lives in the read view, so two Regles built on the same view share it.
 */
#include "regles.h"

#include "facture.h"
#include "statuts_regles.h"
#include "trace.h"

using regles::M;

uint16_t Regles::copierValeurErreur(Erreur& erreur, const char* identifiant,
                                    std::initializer_list<regles::ValeurMessage> valeurs) {
  // The null pointer makes `remplir` keep the lines already in `erreur`; passing an empty list
  // instead would replace them.
  return remplir(erreur, nullptr, identifiant, valeurs);
}

uint16_t Regles::copierValeurErreur(Erreur& erreur, const TypeListe<Nombre>& prestations, const char* identifiant,
                                    std::initializer_list<regles::ValeurMessage> valeurs) {
  return remplir(erreur, &prestations, identifiant, valeurs);
}

uint16_t Regles::remplir(Erreur& erreur, const TypeListe<Nombre>* prestations, const char* identifiant,
                         std::initializer_list<regles::ValeurMessage> valeurs) {
  Trace::debut(M, "Regles::copierValeurErreur >> IN");
  Texte libelle, format;
  Code outrepassable, code, indicateur;
  // The row is read into locals, so a lookup that fails cannot leave the error partly filled.
  uint16_t statut =
      lecture_->rechercherInformationsRegle(Code(identifiant), libelle, format, outrepassable, code, indicateur);
  // A rule without a row is reported as a table failure, but only when filling an error:
  // `reference` passes VOD_ERR_ABSENT through unchanged.
  if (statut == vod::VOD_ERR_ABSENT) statut = vod::VOD_ERR_TABLE;
  if (statut != vod::VOD_OK) {
    Trace::erreur(M, "Erreur lors de la consultation des informations de la r\xE8gle %s", identifiant);
  } else {
    erreur.code = code;
    erreur.libelle = libelle;
    erreur.outrepassable = outrepassable;
    if (prestations != nullptr) erreur.prestations = *prestations;
    // Assigned in both cases, so an indicator left in `erreur` by an earlier rule does not survive
    // a row whose indicator is blank.
    erreur.indicateurForcage = indicateur.estRenseigne() ? indicateur : Code();
    erreur.detail.copier(regles::substituer(format.lireValeur(), valeurs).c_str());
    if (prestations != nullptr) {
      Trace::ecrire(M, "erreur = ");
      erreur.dump(M);
    }
  }
  Trace::fin(M, "Regles::copierValeurErreur << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t Regles::activerVerificationModification(bool activer) {
  lecture_->activerVerificationModification(activer);
  return vod::VOD_OK;
}

uint16_t Regles::lireCompteurModification(Nombre& compteur) {
  lecture_->lireVerificationModification(compteur);
  return vod::VOD_OK;
}

uint16_t Regles::estIndicateurPrioritaire(const Code& a, const Code& b, bool& reponse) {
  Nombre pa, pb;
  uint16_t statut = lecture_->rechercherPrioriteIndicateurForcage(a, pa);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherPrioriteIndicateurForcage(b, pb);
  // Equal priorities answer true whichever indicator comes first. When either lookup fails, this
  // line is skipped and `reponse` keeps the caller's value.
  if (statut == vod::VOD_OK) reponse = pa.lireValeur() >= pb.lireValeur();
  return statut;
}

uint16_t Regles::rechercherReglesNonVerifiables(const Code& codeErreur, ListeCodes& regles) {
  return lecture_->rechercherReglesNonVerifiables(codeErreur, regles);
}

uint16_t Regles::rechercherValeurCombinaisonIndicateurs(const Code& nouveau, const Code& present, Code& resultat) {
  return lecture_->rechercherValeurCombinaisonIndicateurs(nouveau, present, resultat);
}

uint16_t Regles::reference(const char* identifiant, Code& reference) {
  return lecture_->rechercherReferenceCdC(Code(identifiant), reference);
}

void Regles::tracerVerifiable(const char* identifiant, const Code& reference, bool reponse) const {
  Trace::ecrire(M, "Regle %s (reference = %s) v\xE9rifiable = %s", identifiant, reference.lireValeur(),
                reponse ? "vrai" : "faux");
}

uint16_t Regles::estVerifiable(const char* identifiant, const ListeCodes& nonVerifiables, bool& reponse) {
  Code ref;
  const uint16_t statut = reference(identifiant, ref);
  if (statut != vod::VOD_OK) return statut;
  reponse = !nonVerifiables.contient(ref);
  tracerVerifiable(identifiant, ref, reponse);
  return vod::VOD_OK;
}

namespace {

// False as soon as one of the lines carries the reference among its non-verifiable rules.
template <class Lignes>
bool aucuneLigneNeBloque(const Lignes& lignes, const Code& ref) {
  // A group without lines gives true; otherwise the first blocking line settles the answer.
  for (const LigneActe* l : lignes) {
    const ListeCodes* nv = l->lireReglesNonVerifiables();
    // The pointer is null for a line without a list, so it must be tested before the search.
    if (nv != nullptr && nv->contient(ref)) return false;
  }
  return true;
}

}  // namespace

uint16_t Regles::estVerifiable(const char* identifiant, const AssociationCCAM& association, bool& reponse) {
  Code ref;
  const uint16_t statut = reference(identifiant, ref);
  if (statut != vod::VOD_OK) return statut;
  reponse = aucuneLigneNeBloque(association.lignes(), ref);
  tracerVerifiable(identifiant, ref, reponse);
  return vod::VOD_OK;
}

uint16_t Regles::estVerifiable(const char* identifiant, const Seance& seance, bool& reponse) {
  Code ref;
  const uint16_t statut = reference(identifiant, ref);
  if (statut != vod::VOD_OK) return statut;
  reponse = aucuneLigneNeBloque(seance.lignes(), ref);
  tracerVerifiable(identifiant, ref, reponse);
  return vod::VOD_OK;
}
