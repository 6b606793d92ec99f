// The act walk: from the first act group 1610 on, each act group and its child groups (up to the
// next act group) are read into one act record; the act's amount is taken as given, computed
// from the formula the request gives, or found by the regime's tables or the card's common zone
// after the controls R1 (the service code allowed by the regime, T6) and R2 (its guarantee
// effective, T2); then the act's answer groups are written and the act is folded into the
// invoice's totals. A blocking act leaves that act without amount; a blocking invoice ends the
// walk before the next act.
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// The state follows the last diagnostic recorded, not the most severe one, so a later level 1
// diagnostic clears it. Test it right after the step whose refusal matters.
bool bloquant(const ListeDiagnosticsA8& l) { return l.bBloquant != 0; }
bool acte_groupe(uint16_t n) { return n == 1610 || n == 1620 || n == 1630; }

// The version of the tables that gave the act's amount, "%02u%02u": a byte above 99 has no
// place in the four digits of the answer.
uint16_t version_module(FactureA8* f) {
  // Each byte is printed as two decimal digits: 0x0C05 gives "1205". The card logic and the table
  // logic have separate version fields, and a later act overwrites the text left by an earlier
  // one.
  const uint16_t v = f->bLogiqueCarte ? f->usVersionTC : f->usVersionT5;
  const unsigned haut = v >> 8, bas = v & 0xFF;
  if (haut > 99 || bas > 99) return STSA8_ERR_INTERNE;
  std::snprintf(f->VersModule, sizeof f->VersModule, "%02u%02u", haut, bas);
  return STSA8_OK;
}

// The service code of the current T6 line (column 2, trailing blanks dropped).
bool code_t6(TableOuverte* t6, char code[5]) {
  // At most 4 bytes are read into the 5 of the buffer, which leaves room for the final zero. When
  // the read fails the buffer is left unset, so the caller must test the result before comparing.
  uint64_t n = 0;
  if (!bSTSSIpkg_LireLigne(t6, 2, reinterpret_cast<uint8_t*>(code), 4, &n)) return false;
  while (n > 0 && code[n - 1] == ' ') --n;
  code[n] = '\0';
  return true;
}

}  // namespace

// The caller must have set NumGroupe and placed the zone on the act's group. Any number other than
// 1620 and 1630 is read as a 1610.
uint16_t usSTSA8_AnalyseGroupeActe(ActeA8* a, ContexteZone* zin) {
  STSA8_TRACE(1, "usSTSA8_AnalyseGroupeActe >> IN");
  uint16_t cr = a->NumGroupe == 1630   ? usSTSA8_Analyse1630(a, zin)
                : a->NumGroupe == 1620 ? usSTSA8_Analyse1620(a, zin)
                                       : usSTSA8_Analyse1610(a, zin);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_AnalyseGroupeActe cr=0x%04X", cr);
  STSA8_TRACE(1, "usSTSA8_AnalyseGroupeActe << OUT cr=0x%04X", cr);
  return cr;
}

// Reads one child group into the act. A new act group clears bContinuer and is not read, so the
// zone stays on it for the next turn of TraiterFacture. An unknown group is passed over without
// error. The flag set for 3710 matters most later: it is what makes TraiterActe use the request's
// formula instead of searching for one.
uint16_t usSTSA8_AnalyseGroupeSuivant(uint16_t numero, ActeA8* a, uint8_t* bContinuer,
                                      ContexteZone* zin) {
  STSA8_TRACE(2, "usSTSA8_AnalyseGroupeSuivant >> IN numGroupe=%u", unsigned(numero));
  uint16_t cr = STSA8_OK;
  switch (numero) {
    case 1610:
    case 1620:
    case 1630:
      *bContinuer = 0;
      STSA8_TRACE(2, "Nouvel acte => Arret recherche des groupes fils de l'acte en cours d'analyse");
      break;
    case 1710:
      cr = usSTSA8_Analyse1710(a, zin);
      a->bGroupe1710 = 1;
      break;
    case 1730:
      cr = usSTSA8_Analyse1730(a, zin);
      a->bGroupe1730 = 1;
      break;
    case 1740:
      cr = usSTSA8_Analyse1740(a, zin);
      a->bGroupe1740 = 1;
      break;
    case 2100:
      cr = usSTSA8_Analyse2100(a, zin);
      a->bGroupe2100 = 1;
      break;
    case 1870: cr = usSTSA8_Analyse1870(a, zin); break;
    case 2020: cr = usSTSA8_Analyse2020(a, zin); break;
    case 3710:
      cr = usSTSA8_Analyse3710(&a->Formule, zin);
      a->bGroupe3710 = 1;
      break;
    default:
      STSA8_TRACE(2, "%s", "Groupe non utilisé pour l'acte en cours d'analyse"_w1252.c_str());
      break;
  }
  return usSTSA8_FinRoutine("usSTSA8_AnalyseGroupeSuivant", cr);
}

// A refusal is a diagnostic on the act, with the status still OK if it could be recorded; an error
// status means that the control itself failed. 0204 stands for a missing code, 0201 for a code
// absent from T6, and 0202 for a code that T6 holds but not for this regime.
uint16_t usSTSA8_ControleR1(ActeA8* a, FactureA8* f) {
  STSA8_TRACE(1, "usSTSA8_ControleR1 >> IN");
  uint16_t cr = STSA8_OK;
  if (!a->CodePrestation.bPresent) {
    cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0204", "Code prestation");
  } else if ((cr = usSTSA8_OuvrirTableFacture(f, T6)) == STSA8_OK) {
    TableOuverte* t6 = f->Tables[T6];
    const char* code = a->CodePrestation.Valeur;
    STSA8_TRACE(2, "Code nature=\"%s\"", code);
    if (!bSTSA8_RechercherLigneCF(t6, 2, code, 4, false, nullptr)) {
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0201", "");
    } else {
      bool permis = false;
      // Passing false starts a new search and true carries on from the current line, so this goes
      // through the regime's lines until one has the code. The stored code loses its trailing
      // blanks first: "AB  " must equal "AB". A line that cannot be read counts as no match.
      for (bool l = bSTSA8_RechercherLigneCF(t6, 1, f->IdentRegime, 5, false, nullptr); l && !permis;
           l = bSTSA8_RechercherLigneCF(t6, 1, f->IdentRegime, 5, true, nullptr)) {
        char lu[5];
        permis = code_t6(t6, lu) && std::strcmp(lu, code) == 0;
      }
      if (!permis) cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0202", "");
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_ControleR1", cr, 1);
}

// T2 gives, for a service code, the position of its guarantee as a binary byte. A code that T2
// does not hold passes without a diagnostic.
uint16_t usSTSA8_ControleR2(ActeA8* a, FactureA8* f) {
  STSA8_TRACE(1, "usSTSA8_ControleR2 >> IN");
  uint16_t cr = STSA8_OK;
  if (!a->CodePrestation.bPresent) {
    cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0204", "Code prestation");
  } else if ((cr = usSTSA8_OuvrirTableFacture(f, T2)) == STSA8_OK) {
    TableOuverte* t2 = f->Tables[T2];
    uint8_t position = 0;
    uint64_t n = 0;
    if (bSTSA8_RechercherLigneCF(t2, 1, a->CodePrestation.Valeur, 4, false, nullptr) &&
        bSTSSIpkg_LireLigne(t2, 2, &position, 1, &n) && n == 1) {
      // The position counts from 1: with "OON", position 3 reads N and gives 0203, and any other
      // letter passes. A position of 0, above 8 or past the end of the string is an internal error
      // and not a refusal of the act. The empty string is tested first, or it would end as that
      // error.
      const std::size_t garanties = std::strlen(f->GarantieEffective);
      if (garanties == 0)
        cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0204", "Garanties effectives");
      else if (position < 1 || position > 8 || position > garanties)
        cr = STSA8_ERR_INTERNE;
      else if (f->GarantieEffective[position - 1] == 'N')
        cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0203", "");
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_ControleR2", cr, 1);
}

// Finds a formula or an amount for an act that came with neither. Semi-manual mode stops at once
// with 0103, the card logic goes to the common zone's classes, and the table logic runs R1, R2,
// the link code and the formula search in that order. bArret tells TraiterActe not to calculate,
// while the status remains OK for an ordinary refusal.
uint16_t usSTSA8_ActeNonCalculeSansFormule(FactureA8* f, ActeA8* a, uint8_t* bArret) {
  STSA8_TRACE(2, "usSTSA8_ActeNonCalculeSansFormule >> IN");
  uint16_t cr = STSA8_OK;
  if (!f->bModeAutomatique) {
    STSA8_TRACE(2, "Mode semi manuel");
    cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0103", "");
    *bArret = 1;
  } else if (f->bLogiqueCarte) {
    STSA8_TRACE(2, "Mode automatique");
    cr = usSTSA8_RechercherClassesPrestations(f, a, bArret);
  } else {
    STSA8_TRACE(2, "Mode automatique");
    // The link code belongs to the invoice, not to the act: N means still to be determined, O that
    // cVal holds it, and E that acts cannot go further. It is therefore worked out for the first
    // act that needs it, and after an E the later acts skip both controls.
    bool arret = f->CodeLien.cCalcule == 'E';
    if (!arret) {
      if (f->ucValeurActivation & 0x80) {
        cr = usSTSA8_ControleR1(a, f);
        arret = cr != STSA8_OK || bloquant(a->Diagnostics);
      } else {
        STSA8_TRACE(2, "%s", "Contrôle R1 déclaré inactif en table"_w1252.c_str());
      }
    }
    if (!arret) {
      // Bit 0x80 turns on R1 and bit 0x40 turns on R2. With 0x40 alone, R1 is skipped, and R2 runs
      // if the guarantees are known and the card type is 0.
      if (!(f->ucValeurActivation & 0x40) || f->GarantieEffective[0] == '\0') {
        STSA8_TRACE(2, "%s", "Contrôle R2 déclaré inactif en table"_w1252.c_str());
      } else if (f->TypeCarte == 0) {
        cr = usSTSA8_ControleR2(a, f);
        arret = cr != STSA8_OK || bloquant(a->Diagnostics);
      } else {
        STSA8_TRACE(2, "%s", "Contrôle R2 inactif à cause du type de carte"_w1252.c_str());
      }
    }
    if (!arret && f->CodeLien.cCalcule == 'N') {
      cr = usSTSA8_DeterminerCodeLien(f);
      arret = cr != STSA8_OK;
    }
    if (cr == STSA8_OK) {
      STSA8_TRACE(2, "CodeLien.cCalcule=%c", f->CodeLien.cCalcule);
      if (f->CodeLien.cCalcule == 'O') STSA8_TRACE(2, "CodeLien.cVal=%s", f->CodeLien.cVal);
      // E is tested again because usSTSA8_DeterminerCodeLien may have just set it while returning
      // OK.
      if (arret || f->CodeLien.cCalcule == 'E')
        *bArret = 1;
      else
        cr = usSTSA8_RechercherFormule(f, a, bArret);
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_ActeNonCalculeSansFormule", usSTSA8_EncoderCrSI(cr));
}

uint16_t usSTSA8_TraiterActe(FactureA8* f, ActeA8* a) {
  STSA8_TRACE(2, "usSTSA8_TraiterActe >> IN");
  uint16_t cr = STSA8_OK;
  uint8_t arret = 0;
  const bool montant = a->MontantAMC.bPresent != 0, formule = a->bGroupe3710 != 0;
  // An amount given without a formula is accepted as it stands: nothing is calculated, and DR and
  // MRO are neither required nor totalled. MajFacture still adds the amount.
  if (montant && !formule) {
    STSA8_TRACE(2, "%s", "Acte calculé sans formule"_w1252.c_str());
    return usSTSA8_FinRoutine("usSTSA8_TraiterActe", STSA8_OK);
  }
  if (!montant && !formule) {
    cr = usSTSA8_ActeNonCalculeSansFormule(f, a, &arret);
  } else {
    if (montant) {
      STSA8_TRACE(2, "%s", "Acte calculé avec formule -> Recalculer"_w1252.c_str());
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0107", "");
    } else {
      STSA8_TRACE(2, "%s", "Acte non calculé avec formule"_w1252.c_str());
    }
    // Tells FormateGroupeActe that the formula came from the request, so that it writes a 2010
    // group. An amount that came along with the formula is calculated again and reported with
    // 0107.
    a->bFormuleFournie = 1;
    if (cr == STSA8_OK && a->Formule.NumFormule[0] == '\0') {
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0106", "");
      arret = 1;
    }
  }
  // The PMSS flag passed here is the invoice's, shared by its acts; TraiterFacture reports it once
  // after the walk.
  if (cr == STSA8_OK && !arret) cr = usSTSA8_CalculerMontantAMC(a, f, &f->bProblemePMSS, f->bLogiqueCarte);
  if (cr == STSA8_OK && f->bModeAutomatique && !a->bGroupe3710 && a->bVersionTableUtilisee)
    cr = version_module(f);
  // The second blocking test keeps a missing DR from being followed by a diagnostic for a missing
  // MRO when the first one blocks. The two totals move together: an act with a DR of 100 and no
  // MRO adds to neither, so both cover the same acts.
  if (cr == STSA8_OK && !arret && !bloquant(a->Diagnostics)) {
    if (!a->DR.bPresent)
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0105", "Dépense réelle"_w1252.c_str());
    if (cr == STSA8_OK && !bloquant(a->Diagnostics) && !a->MRO.bPresent)
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0105", "Montant remboursable par l'AMO");
    if (cr == STSA8_OK && a->DR.bPresent && a->MRO.bPresent) {
      f->TotalDR += a->DR.Valeur;
      f->TotalMRO += a->MRO.Valeur;
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_TraiterActe", cr);
}

// The order of the calls is the order of the groups in the answer: amount, 2010, 3715, 3760, then
// the diagnostics. A blocked act keeps just the last two. An amount taken from the request is not
// sent back, since neither bCalculeParFormule nor bDetermineParTable is set by the path that
// accepts it.
uint16_t usSTSA8_FormateGroupeActe(ActeA8* a, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_FormateGroupeActe >> IN");
  uint16_t cr = STSA8_OK;
  if (!bloquant(a->Diagnostics)) {
    STSA8_TRACE(2, "Pas de diagnostic bloquant pour cet acte");
    if (a->MontantAMC.bPresent) {
      STSA8_TRACE(2, "%s", "Montant AMC calculé présent pour cet acte"_w1252.c_str());
      if (a->bCalculeParFormule || a->bDetermineParTable) {
        STSA8_TRACE(2, "%s", "Le montant a été determiné par A8"_w1252.c_str());
        const int64_t m = a->MontantAMC.Valeur;
        cr = a->NumGroupe == 1620   ? usSTSA8_Formate1620(a->NumPrestation, m, zout)
             : a->NumGroupe == 1630 ? usSTSA8_Formate1630(a->NumPrestation, m, zout)
                                    : usSTSA8_Formate1610(a->NumPrestation, m, zout);
      }
      if (cr == STSA8_OK && a->bCalculeParFormule) {
        STSA8_TRACE(2, "%s", "Le montant a été obtenu par calcul de formule"_w1252.c_str());
        if (a->bFormuleFournie) cr = usSTSA8_Formate2010(a->NumPrestation, 'F', zout);
        if (cr == STSA8_OK) cr = usSTSA8_Formate3715(a->NumPrestation, a->LibelleValorise, zout);
      }
    }
  }
  if (cr == STSA8_OK && a->bFormuleRenvoyee) cr = usSTSA8_Formate3760(a->NumPrestation, &a->DescFormule, zout);
  if (cr == STSA8_OK) cr = usSTSA8_FormateDiagnostic(&a->Diagnostics, a->NumPrestation, zout);
  return usSTSA8_FinRoutine("usSTSA8_FormateGroupeActe", cr);
}

// The amount is added before the blocking test, so a total may include a blocked act; bTotalBloque
// is what marks such totals. It is raised here and not lowered, so one act is enough for the whole
// invoice.
uint16_t usSTSA8_MajFacture(ActeA8* a, FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_MajFacture >> IN");
  ++f->NbActesVus;
  if (a->MontantAMC.bPresent) {
    STSA8_TRACE(2, "Montant AMC disponible => le totaliser");
    f->TotalAMC += a->MontantAMC.Valeur;
    f->TotalThAMC += a->MontantAMC.Valeur;
  }
  if (bloquant(a->Diagnostics)) {
    STSA8_TRACE(2, "Diagnostic bloquant pour cet acte => memorise au niveau facture");
    f->bTotalBloque = 1;
  }
  if (a->bFormuleRenvoyee) {
    STSA8_TRACE(2, "%s", "Formule renvoyée pour cet acte => bloquer le total facture"_w1252.c_str());
    f->bTotalBloque = 1;
  }
  return usSTSA8_FinRoutine("usSTSA8_MajFacture", STSA8_OK);
}

uint16_t usSTSA8_TraiterFacture(FactureA8* f, ContexteZone* zin, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_TraiterFacture >> IN");
  uint16_t cr = STSA8_OK;
  STSA8_TRACE(2, "Initialiser la recherche en cherchant le 1er 1610");
  // The search for the first act must start from the top of the zone, wherever earlier reading
  // left it.
  vSTSSIzon_PositionnerDebutZone(zin);
  uint8_t champs = 0;
  uint16_t numero = 1610;
  bool suite = bSTSSIzon_AtteindreGroupe(zin, 1610, &champs);
  while (suite && cr == STSA8_OK && !bloquant(f->Diagnostics)) {
    STSA8_TRACE(2, "DEBUT traitement d'un acte");
    ActeA8 a;
    // The record is new for each act, but it points to the invoice's T4 and T11 slots, so a table
    // opened for one act can serve the next.
    usSTSA8_InitActe(&a, &f->Tables[T4], &f->Tables[T11]);
    a.NumGroupe = numero;
    cr = usSTSA8_AnalyseGroupeActe(&a, zin);
    STSA8_TRACE(2, "Recherche des eventuels groupes fils");
    uint8_t continuer = 1;
    // Stays false if the zone runs out, which ends the walk. With 1610, 1710, 1620, the 1710
    // leaves it false, then the 1620 stops the inner loop and sets it to true, and numero carries
    // 1620 into the next act's NumGroupe.
    suite = false;
    while (cr == STSA8_OK && continuer && !bloquant(f->Diagnostics)) {
      if (!bSTSSIzon_AvancerGroupeSuivant(zin, &numero, &champs)) break;
      cr = usSTSA8_AnalyseGroupeSuivant(numero, &a, &continuer, zin);
      suite = !continuer && acte_groupe(numero);
    }
    if (cr == STSA8_OK) cr = usSTSA8_TraiterActe(f, &a);
    if (cr == STSA8_OK) cr = usSTSA8_FormateGroupeActe(&a, zout);
    if (cr == STSA8_OK) cr = usSTSA8_MajFacture(&a, f);
    // Reached on errors too: the steps above are skipped by their status tests and do not return,
    // so the act's record is released on each turn.
    usSTSA8_LibererActe(&a);
    STSA8_TRACE(2, "FIN du traitement d'un acte");
  }
  if (cr == STSA8_OK && f->bProblemePMSS) {
    STSA8_TRACE(2, "%s", "Probleme de PMSS detecté dans un ou plusieurs actes"_w1252.c_str());
    cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0108", "");
  }
  return usSTSA8_FinRoutine("usSTSA8_TraiterFacture", usSTSA8_EncoderCrSI(cr));
}

}  // namespace thelvane::tarif::familles
