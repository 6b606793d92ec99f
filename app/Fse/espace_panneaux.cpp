/*
 * Copies the information panels' texts into the main invoice workspace, one whole record at a
 * time. EspaceFacture_SuivrePanneau takes one snapshot of the panels, maps the field code to a
 * record by number range and hands both to the matching suivre_ function, which copies field by
 * field through copier. The practitioner, beneficiary, insured person and invoice records also get
 * their state there, from what the copied fields hold. The code tells which record to refresh, not
 * which field, so one stored code refreshes its neighbours too.
 */
#include "espace_panneaux.h"

#include <array>
#include <string_view>

#include "../shell/panneaux.h"
#include "espace_facture.h"

namespace {

// An array filled to its last character, with no ending zero, is taken whole: the scan stops at N
// as well. The view points into the array, so it is good only while the panel snapshot lives.
template <std::size_t N>
std::string_view texte(const std::array<char, N>& a) {
  std::size_t n = 0;
  while (n < N && a[n] != '\0') ++n;
  return std::string_view(a.data(), n);
}

// Sets a workspace field from a panel field; true when it holds a text.
template <std::size_t N, std::size_t M>
bool copier(char (&champ)[N], const std::array<char, M>& panneau) {
  ZonesFacture_Definir(champ, texte(panneau));
  return champ[0] != '\0';
}

// `|=` evaluates its right side even when plein is already true, so each field is copied. Writing
// `plein || copier(...)` would stop at the first text and leave old values in the fields after it.
void suivre_ps(ZoneFacturePS& z, const PanneauxInformation& p) {
  bool plein = copier(z.nom, p.ps_ligne1a);
  plein |= copier(z.prenom, p.ps_ligne1b);
  plein |= copier(z.civilite, p.ps_entete);
  plein |= copier(z.num, p.ps_num_facturation);
  plein |= copier(z.specialite, p.ps_ligne2);
  plein |= copier(z.codeConv, p.ps_petite_ligne);
  plein |= copier(z.codeZoneTarif, p.ps_petit_texte);
  plein |= copier(z.codeZoneIK, p.ps_petit_texte2);
  z.etat = plein ? kEtatValide : kEtatVide;
}

void suivre_beneficiaire(ZoneFactureBeneficiaire& z, const PanneauxInformation& p) {
  bool plein = copier(z.nom, p.benef_nom);
  plein |= copier(z.prenom, p.benef_prenom);
  plein |= copier(z.adresse, p.benef_adresse);
  plein |= copier(z.qualite, p.benef_qualite);
  plein |= copier(z.num, p.benef_numero);
  plein |= copier(z.NIR_indiv, p.benef_immatriculation);
  plein |= copier(z.date_naissance, p.benef_naissance);
  plein |= copier(z.droits, p.benef_marque);
  plein |= copier(z.ald, p.benef_ald);
  plein |= copier(z.situation, p.benef_texte56);
  plein |= copier(z.mutuelle, p.benef_amc_identifiant);
  plein |= copier(z.adherent, p.benef_amc1);
  plein |= copier(z.idAMC, p.benef_amc2);
  plein |= copier(z.adressage, p.benef_amc_texte);
  plein |= copier(z.garanties, p.benef_texte65);
  plein |= copier(z.formules, p.benef_texte66);
  z.etat = plein ? kEtatValide : kEtatVide;
}

void suivre_assure(ZoneFactureAssure& z, const PanneauxInformation& p) {
  bool plein = copier(z.nom, p.assure_nom);
  plein |= copier(z.prenom, p.assure_prenom);
  plein |= copier(z.qualite, p.assure_qualite);
  plein |= copier(z.num, p.assure_numero);
  plein |= copier(z.date_naissance, p.assure_naissance);
  plein |= copier(z.regime, p.assure_texte51);
  plein |= copier(z.caisse, p.assure_texte52);
  plein |= copier(z.centre, p.assure_texte53);
  plein |= copier(z.organisme, p.assure_regime);
  z.etat = plein ? kEtatValide : kEtatVide;
}

// The invoice number alone decides the state: act lines or dates without a number leave the record
// at kEtatVide.
void suivre_facture(ZoneFactureFse& z, const PanneauxInformation& p, bool effacee) {
  copier(z.doss_num, p.facture_texte72);
  const bool numerotee = copier(z.fact_num, p.facture_numero);
  copier(z.fact_date, p.facture_texte74);
  copier(z.presc_date, p.facture_texte96);
  copier(z.presc_num, p.facture_texte97);
  copier(z.presc_spe, p.facture_texte98);
  copier(z.code_TP_O, p.facture_tp_amo);
  copier(z.code_TP_C, p.facture_tp_amc);
  copier(z.code_assurance, p.facture_nature);
  copier(z.acc_date, p.facture_texte78);
  copier(z.num, p.liste_a);
  copier(z.dates, p.liste_b);
  copier(z.actes, p.liste_c);
  copier(z.num_dent, p.liste_d);
  // A single character and not a text, so it is copied as it stands, without copier and without an
  // ending zero.
  z.type_num[0] = p.liste_d_sorte;
  copier(z.codes, p.liste_e);
  copier(z.rmo, p.liste_f);
  copier(z.ald, p.liste_g);
  copier(z.qualif_d, p.liste_h);
  copier(z.renouvt, p.liste_i);
  copier(z.hono, p.liste_j);
  copier(z.taux, p.liste_k);
  copier(z.exo, p.liste_l);
  // The act lines' executing practitioners have no panel field: a new invoice starts them
  // empty, so that an invoice never carries the previous one's.
  if (effacee) {
    ZonesFacture_Definir(z.psexec_num, "");
    z.etat_impression = 0;
  }
  z.etat = numerotee ? kEtatValide : kEtatVide;
}

// No state is set in this record, nor in the totals below.
void suivre_parcours(ZoneFactureMedecinTraitant& z, const PanneauxInformation& p) {
  copier(z.top_MT, p.situation_drapeau);
  copier(z.code_PdS, p.situation_code);
  copier(z.nom, p.situation_texte1);
  copier(z.prenom, p.situation_texte2);
}

void suivre_montants(ZoneFactureHonoraires& z, const PanneauxInformation& p) {
  copier(z.montant, p.textes_courts[0]);
  copier(z.remb_AMO, p.textes_courts[1]);
  copier(z.paye_assu, p.textes_courts[2]);
}

}  // namespace

void EspaceFacture_SuivrePanneau(int32_t code) {
  const PanneauxInformation p = Panneaux_Lire();
  ZonesFacture& z = ZonesFacture_Principales();
  const bool tout = code == 0;
  if (tout || (code >= 11 && code <= 19)) suivre_ps(z.ps, p);
  // Beneficiary codes lie on both sides of the insured person's 41 to 54: code 60 lands here, code
  // 50 in suivre_assure.
  if (tout || (code >= 21 && code <= 37) || (code >= 55 && code <= 67))
    suivre_beneficiaire(z.benef, p);
  if (tout || (code >= 41 && code <= 54)) suivre_assure(z.assu, p);
  // Codes 0 and 71 also clear what no panel field feeds; code 73 refreshes the same record but
  // leaves psexec_num and etat_impression alone. A code outside the ranges, such as 99 or 110,
  // changes nothing.
  if (tout || (code >= 71 && code <= 98) || (code >= 179 && code <= 196))
    suivre_facture(z.fse, p, tout || code == 71);
  if (tout || (code >= 101 && code <= 105)) suivre_parcours(z.mt, p);
  if (tout || (code >= 111 && code <= 114)) suivre_montants(z.hon, p);
}
