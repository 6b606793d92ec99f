// The regulatory rules that compare a line with the other lines of its invoice (the same-day
// rules) or the lines of one association with each other.
#include "outils_regles.h"
#include "reglementation.h"

using regles::M;
using namespace regles::outils;

namespace {

constexpr const char* R = "Reglementation";

// The act-coding line at `i` of the invoice, or null for a line of another kind.
const LigneCCAM* ligneCCAM(const Facture& facture, unsigned short i) {
  const LigneActe* l = facture.ligne(i);
  return l != nullptr && l->type() == LigneActe::CCAM ? static_cast<const LigneCCAM*>(l) : nullptr;
}

}  // namespace

uint16_t Reglementation::appliquerProd137(const Code& codeAssociation, const Date& date, const Nombre& grille,
                                          Erreur& erreur) {
  Journal j(R, "appliquerProd137");
  Trace::ecrire(M, "code association = %s, grille tarifaire = %ld", codeAssociation.lireValeur(),
                static_cast<long>(grille.lireValeur()));
  // A blank association code is accepted without a query; a filled one must exist for this date
  // and tariff grid.
  if (codeAssociation.estRenseigne() && !lecture_->rechercherExistenceAssociationNP(codeAssociation, date, grille))
    return j.fin(copierValeurErreur(erreur, "PROD137", {codeAssociation}));
  return j.fin(vod::VOD_OK);
}

// Looks for a modifier that may not be repeated, carried by both this line and another act of the
// same day and practitioner. The first one found, in the order of mods, is reported and ends the
// search.
uint16_t Reglementation::appliquerProd240(const Code& acteLigne, const Date& date, const ListeCodes& mods,
                                          const Code& numeroPSFacture, const Facture& facture, Erreur& erreur) {
  Journal j(R, "appliquerProd240");
  for (uint16_t m = 0; m < mods.lireNombreElements(); ++m) {
    Booleen multiple;
    const uint16_t statut = lecture_->rechercherTopPresenceMultiple(mods[m], date, multiple);
    if (statut != vod::VOD_OK) return j.fin(statut);
    if (multiple.lireValeur()) continue;
    for (unsigned short i = 0; i < facture.nombreLignes(); ++i) {
      const LigneCCAM* l = ligneCCAM(facture, i);
      // The full name is needed here: the parameter date hides the helper of the same name. Lines
      // with the same act are passed over, which also leaves out the line under check, as its
      // position is not known here.
      if (l == nullptr || !memeJour(regles::outils::date(*l), date) || !egal(numeroPS(*l), numeroPSFacture) ||
          egal(acte(*l), acteLigne))
        continue;
      // In the error, 0 takes the place of the current line's number, which is not among the
      // parameters; the other line's number follows.
      if (modificateurs(*l).contient(mods[m]))
        return j.fin(copierValeurErreur(erreur, numeros({Nombre(0), numero(*l)}), "PROD240",
                                        {acteLigne, acte(*l), mods[m]}));
    }
  }
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd580A(const Code& acteLigne, const Date& date, Booleen& reponse) {
  Journal j(R, "appliquerProd580A");
  // Set first so that a failed type read returns with N and not the caller's value.
  reponse = Booleen('N');
  Code type;
  uint16_t statut = lecture_->rechercherTypeActe(acteLigne, type);
  if (statut != vod::VOD_OK) return j.fin(statut);
  ListeCodes complementaires;
  statut = lecture_->rechercherValeursConcept(1, date, complementaires);
  if (complementaires.contient(type)) reponse = Booleen('O');
  Trace::ecrire(M, "type acte = %s, acte complementaire = %s", type.lireValeur(), vraiFaux(reponse.lireValeur()));
  return j.fin(statut);
}

// Succeeds on the first line of the same day, with another act, whose type is in concept 2.
// Reaching the end without one raises the error, so an invoice holding only this act raises it
// too.
uint16_t Reglementation::appliquerProd580(const Code& acteLigne, const Date& date, const Facture& facture,
                                          Erreur& erreur) {
  Journal j(R, "appliquerProd580");
  for (unsigned short i = 0; i < facture.nombreLignes(); ++i) {
    const LigneCCAM* l = ligneCCAM(facture, i);
    // A second line of the same act cannot stand as the principal act.
    if (l == nullptr || egal(acte(*l), acteLigne) || !memeJour(regles::outils::date(*l), date)) continue;
    Code type;
    ListeCodes isoles;
    uint16_t statut = lecture_->rechercherTypeActe(acte(*l), type);
    if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(2, date, isoles);
    // A failed query ends the search: the principal act is taken as missing.
    if (statut != vod::VOD_OK) break;
    if (isoles.contient(type)) return j.fin(vod::VOD_OK);
  }
  return j.fin(copierValeurErreur(erreur, "PROD580", {acteLigne}));
}

uint16_t Reglementation::appliquerProd590(const AssociationCCAM& association, Erreur& erreur) {
  Journal j(R, "appliquerProd590");
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  for (std::size_t a = 0; a < lignes.size(); ++a) {
    const LigneCCAM& A = *lignes[a];
    ListeCodes proceduresA;
    uint16_t statut = lecture_->rechercherProcedures(acte(A), regles::outils::date(A), proceduresA);
    if (statut != vod::VOD_OK) return j.fin(statut);
    for (std::size_t b = a + 1; b < lignes.size(); ++b) {
      const LigneCCAM& B = *lignes[b];
      ListeCodes proceduresB, communes;
      statut = lecture_->rechercherProcedures(acte(B), regles::outils::date(B), proceduresB);
      if (statut != vod::VOD_OK) return j.fin(statut);
      statut = communes.intersectionListe(proceduresA, proceduresB);
      if (statut != vod::VOD_OK) return j.fin(statut);
      if (communes.lireNombreElements() == 0) continue;
      Code categorieA, categorieB;
      statut = lecture_->rechercherCategorieMedicale(acte(A), activite(A), regles::outils::date(A), categorieA);
      if (statut == vod::VOD_OK)
        statut = lecture_->rechercherCategorieMedicale(acte(B), activite(B), regles::outils::date(B), categorieB);
      if (statut != vod::VOD_OK) return j.fin(statut);
      ListeCodes compatibles;
      // A failed read is treated like categories that do not go together: it leads to PROD590A,
      // not to a failed status.
      const bool lu = lecture_->rechercherValeursConcept(3, regles::outils::date(A), compatibles) == vod::VOD_OK;
      const TypeListe<Nombre> paire = numeros({numero(A), numero(B)});
      if (!lu || !compatibles.contient(categorieA) || !compatibles.contient(categorieB)) {
        // Not the end of the scan: a later breach replaces this one.
        statut = copierValeurErreur(erreur, paire, "PROD590A", {acte(A), acte(B)});
        if (statut != vod::VOD_OK) return j.fin(statut);
        continue;
      }
      // Only A, the earlier line of the pair, is asked for a code.
      if (codeAssociation(A).estRenseigne()) continue;
      return j.fin(copierValeurErreur(erreur, paire, "PROD590B", {acte(A), acte(B)}));
    }
  }
  // Also reached after a PROD590A: the status stays VOD_OK and the breach is found in erreur.
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd600(const Code& acteLigne, const Date& date, uint16_t position,
                                          const Facture& facture, Erreur& erreur) {
  Journal j(R, "appliquerProd600");
  ListeCodes incompatibles;
  const uint16_t statut = lecture_->rechercherActesIncompatibles(acteLigne, date, incompatibles);
  if (statut != vod::VOD_OK) return j.fin(statut);
  for (unsigned short i = 0; i < facture.nombreLignes(); ++i) {
    // The line under check is left out by its index in the invoice, not by its act as in Prod240
    // and Prod580, so another line with the same act is still compared.
    if (i == position) continue;
    const LigneCCAM* l = ligneCCAM(facture, i);
    if (l == nullptr || !memeJour(regles::outils::date(*l), date) || !incompatibles.contient(acte(*l))) continue;
    Trace::erreur(M, "Les deux actes incompatibles sont %s et %s .", acteLigne.lireValeur(), acte(*l).lireValeur());
    return j.fin(copierValeurErreur(erreur, numeros({Nombre(0), numero(*l)}), "PROD600", {acteLigne, acte(*l)}));
  }
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd648(const AssociationCCAM& association, Erreur& erreur) {
  Journal j(R, "appliquerProd648");
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  // Covers the association of exactly one act, where a filled code is an error; Prod653 takes
  // those of two or more.
  if (lignes.size() != 1 || !codeAssociation(*lignes[0]).estRenseigne()) return j.fin(vod::VOD_OK);
  const LigneCCAM& l = *lignes[0];
  Trace::ecrire(M, "L'acte %s contient un code association renseign\xE9 \xE0 tort ", acte(l).lireValeur());
  return j.fin(copierValeurErreur(erreur, numeros({numero(l)}), "PROD648", {acte(l)}));
}

// The first line's code K sets the rule for the rest. If it is blank, the others must be blank; if
// it is filled but outside concept 19, they must be identical; if it is in concept 19, each must
// be in that concept, though not necessarily the same. Were X and Y in it, X then Y would pass,
// and X then blank would be an error.
uint16_t Reglementation::appliquerProd649(const AssociationCCAM& association, Erreur& erreur) {
  Journal j(R, "appliquerProd649");
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  if (lignes.empty()) return j.fin(vod::VOD_OK);
  const LigneCCAM& premiere = *lignes[0];
  const Code& K = codeAssociation(premiere);
  auto lever = [&](const LigneCCAM& k) {
    return copierValeurErreur(erreur, numeros({numero(premiere), numero(k)}), "PROD649", {acte(premiere), acte(k)});
  };
  if (!K.estRenseigne()) {
    for (std::size_t k = 1; k < lignes.size(); ++k)
      if (codeAssociation(*lignes[k]).estRenseigne()) return j.fin(lever(*lignes[k]));
    return j.fin(vod::VOD_OK);
  }
  ListeCodes variables;
  const uint16_t statut = lecture_->rechercherValeursConcept(19, regles::outils::date(premiere), variables);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (!variables.contient(K)) {
    // A code that may not vary: every act carries the same.
    for (std::size_t k = 1; k < lignes.size(); ++k)
      if (!egal(codeAssociation(*lignes[k]), K)) return j.fin(lever(*lignes[k]));
    return j.fin(vod::VOD_OK);
  }
  // A code that may vary: every act carries one of the codes that may.
  for (const LigneCCAM* k : lignes) {
    const Code& code = codeAssociation(*k);
    if (!variables.contient(code) || !code.estRenseigne()) return j.fin(lever(*k));
  }
  return j.fin(vod::VOD_OK);
}

// The counterpart of Prod653: the first line must have no code here and must have one there, so
// one association cannot raise both. The first pair not foreseen, in line order, raises the error.
uint16_t Reglementation::appliquerProd650(const AssociationCCAM& association, Erreur& erreur) {
  Journal j(R, "appliquerProd650");
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  if (lignes.empty() || codeAssociation(*lignes[0]).estRenseigne()) return j.fin(vod::VOD_OK);
  for (std::size_t a = 0; a < lignes.size(); ++a) {
    const LigneCCAM& A = *lignes[a];
    ListeCodes compatibles;
    const uint16_t statut =
        lecture_->rechercherActesCompatibles(acte(A), activite(A), regles::outils::date(A), compatibles);
    if (statut != vod::VOD_OK) return j.fin(statut);
    for (std::size_t b = a + 1; b < lignes.size(); ++b) {
      const LigneCCAM& B = *lignes[b];
      // Looked up one way only: the later act in the earlier act's list.
      if (compatibles.contient(acte(B))) continue;
      Trace::ecrire(M, "Les deux actes dont l'association n'est pas pr\xE9vue sont %s et %s", acte(A).lireValeur(),
                    acte(B).lireValeur());
      return j.fin(copierValeurErreur(erreur, numeros({numero(A), numero(B)}), "PROD650", {acte(A), acte(B)}));
    }
  }
  return j.fin(vod::VOD_OK);
}

// An association code is needless when every pair is foreseen, so the first pair that is not ends
// the rule without an error.
uint16_t Reglementation::appliquerProd653(const AssociationCCAM& association, Erreur& erreur) {
  Journal j(R, "appliquerProd653");
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  if (lignes.size() < 2 || !codeAssociation(*lignes[0]).estRenseigne()) return j.fin(vod::VOD_OK);
  bool lu = true;
  for (std::size_t a = 0; a < lignes.size() && lu; ++a) {
    const LigneCCAM& A = *lignes[a];
    ListeCodes compatibles;
    // A failed read ends the scan: the code is then taken as needless.
    lu = lecture_->rechercherActesCompatibles(acte(A), activite(A), regles::outils::date(A), compatibles) ==
         vod::VOD_OK;
    for (std::size_t b = a + 1; lu && b < lignes.size(); ++b)
      if (!compatibles.contient(acte(*lignes[b]))) return j.fin(vod::VOD_OK);  // not foreseen: the code is due
  }
  // The breach concerns the association as a whole, so the error carries every line number, with
  // the first line's code.
  TypeListe<Nombre> toutes;
  for (const LigneCCAM* l : lignes) toutes.ajouterElement(numero(*l));
  return j.fin(copierValeurErreur(erreur, toutes, "PROD653", {codeAssociation(*lignes[0])}));
}
