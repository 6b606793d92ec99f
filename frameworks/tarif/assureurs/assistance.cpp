// The assistance request (which complementary rules apply, for the whole invoice or one act)
// and one act's AMC amount: the formula record filled from the act and the invoice, checked,
// the insured's flat participation decided, and the formula computed.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

// Leaves TAPA present with value 0 by default, so every exit gives the formula a defined value. It
// becomes 1 for a 1610 act whose formula has a non-zero parameter in Parametres[12], and then only
// if a PAV act follows or Indicateur2040 is 'A'. The status is always ZUV4_OK.
uint16_t usZUV4_DeterminerTAPA(Formule4* formule, Acte4* a) {
  ZUV4_TRACE(2, "usZUV4_DeterminerTAPA >> IN");
  formule->TAPA = ParametreU{1, 0};
  const ParametreL& tapa = formule->Parametres[12];
  if (a->NumGroupe != 1610) {
    ZUV4_TRACE(2, "Prestation autre que 1610 : non soumise a Participation Assure");
  } else if (!tapa.bPresent) {
    ZUV4_TRACE(5, "Le parametre TAPA de la formule %s n'est pas valorise", formule->NumFormule);
  } else if (tapa.Valeur == 0) {
    ZUV4_TRACE(2, "La formule n'utilise pas le TAPA");
  } else if (a->Suivant != nullptr && a->Suivant->CodePrestation.bPresent &&
             std::strcmp(a->Suivant->CodePrestation.Valeur, "PAV") == 0) {
    // Only the act directly after this one is looked at. A PAV placed two positions further on
    // does not count, so the order of the act chain must be kept.
    formule->TAPA.Valeur = 1;
    ZUV4_TRACE(2, "Formule utilisant le TAPA et prestation soumise a Participation Assure");
  } else if (a->Indicateur2040.bPresent && a->Indicateur2040.Valeur == 'A') {
    formule->TAPA.Valeur = 1;
    ZUV4_TRACE(2, "Formule utilisant le TAPA et acte soumis a Participation Assure");
  } else {
    ZUV4_TRACE(2, "Formule utilisant le TAPA mais prestation non soumise a Participation Assure");
  }
  ZUV4_TRACE(2, "usZUV4_DeterminerTAPA << OUT : cr=0x%04X", 0u);
  return ZUV4_OK;
}

// Works on the act's own formula record, whose NumFormule and TableFormules must already be set. A
// blocking diagnostic or a PMSS problem still returns ZUV4_OK and leaves MontantAMC untouched, so
// callers must look at the diagnostics and at bProblemePMSS as well as the status.
uint16_t usZUV4_CalculerMontantAMC(Acte4* a, const ParametreU* TPS, const ParametreL* PA,
                                   const ParametreL* PMSS, uint8_t* bProblemePMSS) {
  ZUV4_TRACE(2, "usZUV4_CalculMontantAMC >> IN");
  Formule4& f = a->Formule;
  // Copies present values only; an absent one leaves what the formula record already held.
  const auto copier = [](ParametreL* d, const ParametreL& s) {
    if (s.bPresent) *d = s;
  };
  copier(&f.DR, a->DR);
  copier(&f.TR, a->TR);
  copier(&f.MRO, a->MRO);
  copier(&f.TC, a->TC);
  copier(&f.MTM, a->MTM);
  copier(&f.DNR, a->DNR);
  copier(&f.PMSS, *PMSS);
  copier(&f.PA, *PA);
  // The act's own PA wins over the caller's, but only when it is non-zero: a present 0 keeps the
  // value copied just above.
  if (a->PAActe.bPresent && a->PAActe.Valeur != 0) f.PA = a->PAActe;
  if (TPS->bPresent) f.TPS = *TPS;
  uint16_t cr = usZUV4_ControleCoherenceFormule(&f, &a->Diagnostics, bProblemePMSS, 1);
  if (cr != ZUV4_OK) {
    ZUV4_TRACE(5, "ERREUR usZUV4_CalculMontantAMC cr=0x%04X", cr);
    return cr;
  }
  if (a->Diagnostics.bBloquant || *bProblemePMSS) return ZUV4_OK;
  // Must precede the calculation, which receives TAPA through the same formula record.
  usZUV4_DeterminerTAPA(&f, a);
  int64_t montant = 0;
  cr = usZUV4_CalculFormule(&a->Diagnostics, &f, &montant);
  if (cr == ZUV4_OK && !a->Diagnostics.bBloquant) {
    a->MontantAMC = ParametreL{1, montant};
    // Only the parameters that the formula takes from the contract are reported.
    TableOuverte* t7a = *f.TableFormules;
    // The row is sought again so that the reads below do not depend on where the table was left.
    // Parameter k sits in column k + 1, after the formula number, and in slot k - 1 of the array:
    // k = 13 reads column 14 and clears Parametres[12]. Clearing has to wait until the amount and
    // TAPA are settled, since both use these parameters.
    if (bZUV4_RechercherTexte(t7a, 1, f.NumFormule, std::strlen(f.NumFormule), false)) {
      for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k) {
        int64_t mot = 0;
        // A column that cannot be read as an integer leaves its parameter as it is.
        if (bZUV4_LireEntier(t7a, uint8_t(k + 1), &mot) && !stZUV4_MotParametre(int32_t(mot)).par_contrat)
          f.Parametres[k - 1] = ParametreL{};
      }
    }
  }
  ZUV4_TRACE(2, "usZUV4_CalculMontantAMC >> IN : cr=0x%04X", cr);
  return cr;
}

namespace {

// Appends a new description after `*d` unless it is still the first one to fill.
DescFormule4* prochaine(DescFormule4** d, bool* premiere) {
  // The first description already belongs to the invoice or the act, so it is filled in place and
  // nothing is allocated. If a later allocation fails, `*d` is not moved and the chain built so
  // far stays intact.
  if (*premiere) {
    *premiere = false;
    return *d;
  }
  DescFormule4* n = pstZUV4_InitDescFormule();
  if (n == nullptr) return nullptr;
  (*d)->Suivant = n;
  *d = n;
  return n;
}

// The semi-manual assistance: contract types (T13, T10A) and formulas (T11A, T7A) offered to
// the practitioner's specialty, as descriptions chained from `cible`.
uint16_t semi_manuel(Facture4* f, DescFormule4* cible, uint8_t* bDescFormules) {
  // The text key has at least two digits: specialty 1 is searched as "01", specialty 12 as "12".
  char specialite[8];
  std::snprintf(specialite, sizeof specialite, "%02d", int(f->CodeSpecialite.Valeur));
  const std::size_t n_specialite = std::strlen(specialite);
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T13, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T10A, 0);
  if (cr != ZUV4_OK) return cr;
  DescFormule4* d = cible;
  bool premiere = true;
  bool contrats = false;
  TableOuverte* t13 = f->Tables[T13];
  TableOuverte* t10a = f->Tables[T10A];
  // The last argument of the search is false to start from the top and true to go on after the
  // current row. A `continue` therefore still moves to the next matching row.
  for (bool l = bZUV4_RechercherTexte(t13, 1, specialite, n_specialite, false); l && cr == ZUV4_OK;
       l = bZUV4_RechercherTexte(t13, 1, specialite, n_specialite, true)) {
    // Set as soon as T13 knows the specialty, even if the row is then skipped; the choice of the
    // T11A key depends on it.
    contrats = true;
    uint8_t cle = 0;
    uint64_t n = 0;
    // The contract type is a one-byte key. A row giving another length, or a key that T10A does
    // not have, is passed over without an error.
    if (!bSTSSIpkg_LireLigne(t13, 2, &cle, 1, &n) || n != 1) continue;
    if (!bSTSSIpkg_RechercherLigne(t10a, 1, &cle, 1, false, nullptr)) continue;
    DescFormule4* x = prochaine(&d, &premiere);
    if (x == nullptr) return ZUV4_ERR_MEMOIRE;
    cr = usZUV4_EcrireDescCType(x, t10a);
    // Raised only once a description has really been written, so an empty first description is not
    // announced.
    if (cr == ZUV4_OK) *bDescFormules = 1;
  }
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T11A, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
  if (cr != ZUV4_OK) return cr;
  TableOuverte* t11a = f->Tables[T11A];
  TableOuverte* t7a = f->Tables[T7A];
  const char* cle = specialite;
  // "**" replaces the specialty when T13 has no row for it or T11A has none. The two sets are
  // never merged: a specialty with its own T11A rows does not also receive the "**" ones.
  if (!contrats || !bZUV4_RechercherTexte(t11a, 1, specialite, n_specialite, false)) cle = "**";
  bool lignes = false;
  for (bool l = bZUV4_RechercherTexte(t11a, 1, cle, std::strlen(cle), false); l && cr == ZUV4_OK;
       l = bZUV4_RechercherTexte(t11a, 1, cle, std::strlen(cle), true)) {
    // Counts rows found, not formulas written: if each T11A row is skipped below, the full T7A
    // listing is still not used.
    lignes = true;
    int64_t id = 0;
    bool pec = false;
    // The identifier is searched as a uint16_t, so the range is tested before the cast; 65536
    // would otherwise become 0 and could select another formula.
    if (!bZUV4_LireEntier(t11a, 2, &id) || id < 0 || id > 0xFFFF ||
        !bZUV4_RechercherFormuleParIdentifiant(t7a, uint16_t(id), &pec))
      continue;
    DescFormule4* x = prochaine(&d, &premiere);
    if (x == nullptr) return ZUV4_ERR_MEMOIRE;
    cr = usZUV4_EcrireDescFormule(x, t7a);
    if (cr == ZUV4_OK) *bDescFormules = 1;
  }
  // With no T11A row under the chosen key, each formula of T7A is offered. They go on the same
  // chain, after any contract types.
  if (!lignes) {
    for (bool l = bSTSSIpkg_AtteindreLigne(t7a, 1, nullptr, nullptr); l && cr == ZUV4_OK;
         l = bSTSSIpkg_AtteindreLigne(t7a, 0, nullptr, nullptr)) {
      DescFormule4* x = prochaine(&d, &premiere);
      if (x == nullptr) return ZUV4_ERR_MEMOIRE;
      cr = usZUV4_EcrireDescFormule(x, t7a);
      if (cr == ZUV4_OK) *bDescFormules = 1;
    }
  }
  return cr;
}

}  // namespace

// Runs the request from input zone to output zone. Faults in the invoice travel as diagnostics
// inside the answer with status ZUV4_OK; another status means that no answer is produced and the
// two output pointers are not written.
uint16_t usZUV4_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                           int iTailleDonneesEntree, void** ppvZDonneesSortie,
                           int* piTailleDonneesSortie) {
  CadreModule& c = cadre();
  ZUV4_TRACE(1,
             "usZUV4_Assistance >> IN cMotifAppel=0x%02X usPorteeAppel=%u pvZDonneesEntree=%p "
             "iTailleDonneesEntree=0x%08X ppvZDonneesSortie=%p piTailleDonneesSortie=%p "
             "ulG4NbAlloc=%" PRIu64 " ulG4NbAllocErr=%" PRIu64,
             unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(usPorteeAppel),
             pvZDonneesEntree, unsigned(iTailleDonneesEntree), static_cast<void*>(ppvZDonneesSortie),
             static_cast<void*>(piTailleDonneesSortie), c.nb_alloc, c.nb_alloc_err);
  uint16_t cr = ZUV4_OK;
  ContexteZone zin{}, zout{};
  Facture4 f{};
  bool facture = false;
  if (!c.bInitDone)
    cr = CADRE_NON_INITIALISE;
  else if (pvZDonneesEntree == nullptr || iTailleDonneesEntree <= 0)
    cr = CADRE_ERR_ENTREE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = CADRE_ERR_POINTEUR;
  if (cr == ZUV4_OK)
    cr = usZUV4_InitZones(static_cast<uint8_t*>(pvZDonneesEntree), uint64_t(iTailleDonneesEntree),
                          &zin, &zout);
  if (cr == ZUV4_OK) cr = usZUV4_InitNbCriteres();
  if (cr == ZUV4_OK) {
    // Set before the initialisation so that an invoice left half built by a failure is still
    // released at the end.
    facture = true;
    cr = usZUV4_InitFacture(&f);
    if (cr == ZUV4_OK) cr = usZUV4_AnalyserFacture(&f, &zin);
    if (cr == ZUV4_OK) cr = usZUV4_VerifZoneMutuelle(&f);
  }
  // A blocking diagnostic skips the processing steps but leaves `cr` at ZUV4_OK, so the output
  // zone is still formatted and carries it.
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) cr = usZUV4_VerifTiersPayant(&f, 1);
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) {
    // The automatic path needs both group 111 and a non-empty ZCC text; otherwise the request is
    // answered by the semi-manual path.
    if (f.bGroupe111 && f.ZCC.Texte[0] != '\0') {
      usZUV4_DeterminerTPS(&f);
      f.bModeAutomatique = 1;
      ZUV4_TRACE(2, "DEBUT Traitement specifique AUTOMATIQUE");
      cr = usZUV4_TraductionZoneRUF(&f);
      if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) {
        // Scope 0 means the whole invoice; another value is the NumPrestation of the act wanted.
        if (usPorteeAppel == 0) {
          if (f.Actes == nullptr) {
            cr = usZUV4_SoumettreDiagnostic(&f.Diagnostics, "0514", " Code prestation");
          } else {
            bool erreur = false;
            for (Acte4* a = f.Actes; a != nullptr; a = a->Suivant) {
              // A failing act does not stop the loop. `cr` keeps the last failure, and a later
              // success does not erase it.
              const uint16_t r = usZUV4_TraitementActesAutoAssistance(&f, a, &zin);
              if (r != ZUV4_OK) {
                erreur = true;
                cr = r;
              }
            }
            // The total is worked out only if no act failed or was blocked and no rule without
            // calculation was met, since it would otherwise rest on incomplete amounts.
            if (!erreur && !f.Diagnostics.bBloquant && !f.bActeBloque && !f.bRegleSansCalcul)
              cr = usZUV4_CalculerTotalAMC(&f, 0, 1);
          }
        } else {
          bool traite = false;
          uint16_t dernier = ZUV4_OK;
          for (Acte4* a = f.Actes; a != nullptr; a = a->Suivant) {
            if (llZUV4_Convertir(a->NumPrestation) != usPorteeAppel) continue;
            dernier = usZUV4_TraitementActesAutoAssistance(&f, a, &zin);
            traite = traite || dernier == ZUV4_OK;
          }
          // Acts sharing the number are all processed. Failure then success returns ZUV4_OK,
          // success then failure returns that failure, and no success or no match gives
          // CADRE_ERR_CHEMIN.
          cr = traite ? dernier : CADRE_ERR_CHEMIN;
        }
      }
      ZUV4_TRACE(2, "FIN Traitement specifique AUTOMATIQUE");
    } else {
      ZUV4_TRACE(2, "DEBUT Traitement specifique SEMI MANUEL");
      f.bModeAutomatique = 0;
      // Descriptions go to the invoice by default; when one act is targeted, both the chain and
      // its flag are switched to that act.
      DescFormule4* cible = f.DescFormules;
      uint8_t* drapeau = &f.bDescFormules;
      Acte4* acte = nullptr;
      bool fini = false;
      if (usPorteeAppel != 0) {
        for (Acte4* a = f.Actes; a != nullptr && acte == nullptr; a = a->Suivant)
          if (llZUV4_Convertir(a->NumPrestation) == usPorteeAppel) acte = a;
        if (acte == nullptr) {
          cr = CADRE_ERR_CHEMIN;
          fini = true;
        } else {
          cible = acte->DescFormules;
          drapeau = &acte->bDescFormules;
          // A PAV act is answered at once with diagnostic 0524 and a present amount of 0, without
          // any list of formulas.
          if (acte->NumGroupe == 1610 && acte->CodePrestation.bPresent &&
              std::strcmp(acte->CodePrestation.Valeur, "PAV") == 0) {
            cr = usZUV4_SoumettreDiagnostic(&acte->Diagnostics, "0524", "");
            acte->MontantAMC = ParametreL{1, 0};
            acte->bFormaterMontant = 1;
            fini = true;
          }
        }
      }
      if (!fini && f.bPEC) {
        // With a PEC this treatment replaces the listing; `acte` is null here when the scope is
        // the whole invoice.
        cr = usZUV4_TraitementPECAssistanceActeSemiManuel(usPorteeAppel, &f, acte);
        fini = true;
      }
      if (!fini) cr = semi_manuel(&f, cible, drapeau);
      ZUV4_TRACE(2, "FIN Traitement specifique SEMI MANUEL");
    }
  }
  if (cr == ZUV4_OK) cr = usZUV4_FormaterZout(&f, &zout, &zin);
  // Comes after the formatting, which reads the invoice, and runs on failure too.
  if (facture) usZUV4_LibererFacture(&f);
  if (cr == ZUV4_OK) {
    uint8_t* buffer = nullptr;
    uint64_t longueur = 0;
    cr = usZUV4_TranscrireCRSI(usSTSSIzon_ObtenirZone(&zout, &buffer, &longueur));
    if (cr == ZUV4_OK) {
      *ppvZDonneesSortie = buffer;
      *piTailleDonneesSortie = int(longueur);
    }
  }
  // On success the buffer passes to the caller; on failure it must be freed here because its
  // address was never handed out.
  if (cr != ZUV4_OK && zout.buffer != nullptr) c.liberer_zone_mem(zout.buffer);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_Assistance usCr=0x%04X", cr);
  ZUV4_TRACE(1, "usZUV4_Assistance << OUT : usCr=0x%04X ulG4NbAlloc=%" PRIu64 " ulG4NbAllocErr=%" PRIu64,
             cr, c.nb_alloc, c.nb_alloc_err);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
