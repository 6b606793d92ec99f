// The pricing of a provident-institution request: the act loop (card mode: guarantee, then the
// card's parameters; table mode: the named formula), the amount of one act, the invoice total,
// and the formula list that an assistance request receives when an act names no usable formula.
//
// A step's failure is never lost: the loop goes on with the next acts, but the first failing
// status is the one returned, and a scope that does not name exactly one act ends the request
// with 0xF802 before any act is processed.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "etat_prevoyance.h"

namespace thelvane::tarif::prevoyance {

using namespace thelvane::cp1252;

namespace {

// Called after each step of the act loop with that step's status: once cr holds a failure, later
// ones no longer replace it.
void garder_premier(uint16_t& cr, uint16_t c) {
  if (cr == ZUV8_OK) cr = c;
}

// An absent parameter counts as 0 in the arithmetic, whatever its Valeur holds; code that must
// tell absent from zero tests bPresent itself.
int64_t val(const ParametreL& p) { return p.bPresent ? p.Valeur : 0; }

}  // namespace

// Reduces the invoice to the act a call names; 0 stands for the whole invoice and leaves the list
// as it is. The list is taken apart node by node: acts with another number are freed and leave
// NbActesLus, and a match becomes the sole node kept. When two acts share the number, the earlier
// is freed but still counted, so the last one stays in the list and the status is ZUV8_ERR_PORTEE,
// as it is when none matches.
uint16_t usZUV8_GarderActeUnique(Facture8* f, uint16_t numeroActe) {
  ZUV8_TRACE(2, "usZUV8_GarderActeUnique >> IN, NumActe=%u", unsigned(numeroActe));
  if (numeroActe == 0) {
    ZUV8_TRACE(2, "usZUV8_GarderActeUnique << OUT");
    return ZUV8_OK;
  }
  Acte8* garde = nullptr;
  unsigned portant = 0;
  for (Acte8* a = f->Actes; a != nullptr;) {
    // The next pointer has to be read first: the link is cut on the following line and the act may
    // then be freed.
    Acte8* suivant = a->Suivant;
    a->Suivant = nullptr;
    // The comparison is numeric, so an act written "0002" matches a call for act 2.
    if (uint16_t(std::strtoul(a->NumPrestation, nullptr, 10)) != numeroActe) {
      --f->NbActesLus;
      usZUV8_LibererActe(a);
    } else {
      ++portant;
      if (garde != nullptr) usZUV8_LibererActe(garde);  // stays counted among the acts read
      garde = a;
    }
    a = suivant;
  }
  f->Actes = garde;
  ZUV8_TRACE(2, "usZUV8_GarderActeUnique << OUT");
  return portant == 1 ? ZUV8_OK : ZUV8_ERR_PORTEE;
}

// DR, TR and MRO are demanded whatever the formula uses, whereas TC is demanded only when the
// formula carries a non-zero rate for it. A missing amount is recorded in the act's own diagnostic
// list; the act loop then reads bBloquant there to decide whether the calculation may go on.
uint16_t usZUV8_ControlerDonneesActe(Acte8* a) {
  ZUV8_TRACE(2, "pstZUV8_ControlerDonneesActe >> IN");
  uint16_t cr = ZUV8_OK;
  if (!a->DR.bPresent)
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0105", " Dépense Réelle"_w1252.c_str());
  if (!a->TR.bPresent)
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0105", " Tarif de Responsabilité"_w1252.c_str());
  if (!a->MRO.bPresent)
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0105", " Montant Remboursable par l'AMO");
  if (a->Parametres[P_TC].bPresent && a->Parametres[P_TC].Valeur != 0 && !a->TC.bPresent)
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0105", " Tarif de Convention");
  ZUV8_TRACE(2, "pstZUV8_ControlerDonneesActe << OUT");
  return cr;
}

// Table mode's counterpart of reading the card's parameters: it loads the named formula into the
// act, or decides what becomes of an act that has none.
uint16_t usZUV8_ControlerPresenceFormule(Acte8* a, Facture8* f, uint16_t porteeAppel,
                                         ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_ControlerPresenceFormule >> IN");
  uint16_t cr = ZUV8_OK;
  // The flag is replaced by the outcome of the table lookup, so a formula that is named but not
  // found is handled below exactly like no formula at all.
  if (a->bFormuleNommee)
    a->bFormuleNommee = uint8_t(usZUV8_LectureParamDansTable(a->Parametres, a->NumFormule, &a->Diagnostics));
  // TM is derived from the act's amounts rather than received: TR 8000 and MRO 6000 give 2000. It
  // must follow the lookup, which supplies the P_TM rate tested here.
  if (a->Parametres[P_TM].Valeur != 0) a->TM = ParametreL{1, val(a->TR) - val(a->MRO)};
  if (!a->bFormuleNommee) {
    if (a->MontantAMC.bPresent) {
      cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0304", "");
      // The amount already in the act stands. This flag makes the act loop count the act as
      // analysed and skip the calculation.
      a->bRegleSansCalcul = 1;
      a->bAEcrire = 1;
    } else if (f->Assistance) {
      // Blocking the act keeps it out of the calculation and out of NbActesAnalyses, while the
      // loop can still move on to the next act.
      a->Diagnostics.bBloquant = 1;
      if (!f->bListeFormuleDonnee) {
        cr = usZUV8_RestituerListeFormule(zout, porteeAppel != 0 ? a->NumPrestation : "");
        // Set whether or not the list could be written, so a second act without formula never
        // triggers another attempt.
        f->bListeFormuleDonnee = 1;
      }
    } else {
      cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0303", "");
    }
  }
  ZUV8_TRACE(2, "usZUV8_ControlerPresenceFormule << OUT");
  return cr;
}

// Works in cents, with rates in hundredths of a percent. The formula's result is capped by the
// ceiling, corrected for the contract type, floored at 0, then compared with any amount already in
// the act. With DR 10000, MRO 6000, a 100 % DR rate (10000) and a ceiling of 4000, the formula
// gives 10000 and 4000 is retained.
uint16_t usZUV8_CalculerMontantAMC(Acte8* a, int64_t pmss, int64_t participation,
                                   int32_t typeContrat, bool automatique) {
  // An unknown contract type is treated as 0, which applies no correction and keeps the label
  // index below within 0 to 2.
  const int32_t type = typeContrat >= 0 && typeContrat <= 2 ? typeContrat : 0;
  const int64_t dr = val(a->DR), mro = val(a->MRO), dnr = val(a->DNR);
  ParametreL* p = a->Parametres;
  ZUV8_TRACE(2, "usZUV8_CalculerMontantAMC >> IN, TypeContrat=%s", G_cLibelleNatureContrat[type]);
  ZUV8_TRACE(2, "DR-MRO=%d", int(dr - mro));
  ZUV8_TRACE(2, "Plafond=%d", int(val(p[PLAFOND])));
  uint16_t cr = ZUV8_OK;
  int64_t maximum = dr - mro;
  // A positive ceiling can only lower DR - MRO. A zero, negative or absent one means no payment in
  // card mode, but no extra limit in table mode.
  if (val(p[PLAFOND]) > 0) {
    if (p[PLAFOND].Valeur < maximum) maximum = p[PLAFOND].Valeur;
  } else if (automatique) {
    ZUV8_TRACE(2, "Mode automatique : plafond force a 0");
    p[PLAFOND] = ParametreL{1, 0};
    maximum = 0;
  } else {
    ZUV8_TRACE(2, "Mode semi-manuel : plafond non pris en compte dans la formule");
    // The limit is written back into the act because the formula's wording reads it: DR 10000 and
    // MRO 6000 under a formula without ceiling are worded with a ceiling of 40 euros.
    p[PLAFOND] = ParametreL{1, dr - mro};
  }
  // Indexed by parameter type, so the order must follow the type constants. The two literal zeros
  // sit at PLAFOND and FORFAIT, which are amounts and have no base to multiply.
  const double bases[NB_TYPES] = {0,
                                  double(dr),
                                  double(val(a->TR)),
                                  double(mro),
                                  double(pmss),
                                  double(val(a->TM)),
                                  0,
                                  double(val(a->TC)),
                                  double(val(a->MTM)),
                                  double(dnr),
                                  double(participation)};
  // The fixed amount enters as it is; the rates are added to it, for example TR 8000 at 5000 (50
  // %) adds 4000.
  double somme = double(val(p[FORFAIT]));
  for (int t : {P_DR, P_TR, P_MRO, P_PMSS, P_TM, P_TC, P_MTM, P_DNR, P_PA})
    somme += bases[t] * double(val(p[t])) / 10000;
  // Rounds halves away from zero: 0.5 becomes 1 and -0.5 becomes -1.
  const double arrondi = somme > 0 ? std::trunc(somme + 0.5) : std::trunc(somme - 0.5);
  // Far beyond any amount: held at a bound (refused when written out) that keeps the remainder
  // arithmetic below within 64 bits.
  constexpr double BORNE = 1.0e17;
  const int64_t formule = int64_t(arrondi > BORNE ? BORNE : arrondi < -BORNE ? -BORNE : arrondi);
  ZUV8_TRACE(2, "MontantRemboursableAMC=%d", int(formule));
  int64_t retenu = formule < maximum ? formule : maximum;
  ZUV8_TRACE(2, "Montant AMC retenu=%d", int(retenu));
  if (type == 2) {
    ZUV8_TRACE(2, "Prise en compte du type contrat responsable option B");
    // Type 2 takes DNR off unconditionally: 4000 retained with DNR 500 gives 3500, even if the
    // insured already bears more than that.
    retenu -= dnr;
    ZUV8_TRACE(2, "Nouveau montant AMC=%d", int(retenu));
  } else if (type == 1) {
    ZUV8_TRACE(2, "Prise en compte du type contrat responsable option A");
    // Type 1 lowers the amount only as far as needed to leave the insured at least DNR. With DR -
    // MRO at 4000 and DNR 500, a retained 4000 leaves 0 and drops to 3500, while a retained 3000
    // leaves 1000 and stays.
    const int64_t reste = dr - mro - retenu;
    ZUV8_TRACE(2, "Reste à charge assuré = %d"_w1252.c_str(), int(reste));
    if (reste < dnr) {
      retenu = dr - mro - dnr;
      ZUV8_TRACE(2, "Nouveau montant AMC=%d", int(retenu));
    }
  }
  // Negative rates, a negative fixed amount or a DNR larger than the amount can all lead below
  // zero.
  if (retenu < 0) {
    retenu = 0;
    ZUV8_TRACE(2, "Montant AMC<0 => on prend pour valeur 0");
  }
  bool conserve = false;
  if (a->MontantAMC.bPresent && a->MontantAMC.Valeur == retenu) {
    ZUV8_TRACE(2, "Montant presaisi = montant calcule => Suppression de notion de forcage");
    a->bForcageSupprime = 1;
  } else if (a->MontantAMC.bPresent) {
    ZUV8_TRACE(2, "Montant presaisi != montant calcule => Conservation du montant presaisi");
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0305", "");
    a->bRegleSansCalcul = 1;
    // The differing preset amount stays in the act, and this keeps bTiersPayant from being set for
    // it.
    conserve = true;
  } else {
    ZUV8_TRACE(2, "Pas de montant presaisi");
    a->MontantAMC = ParametreL{1, retenu};
  }
  // Tests the amount held by the act, preset or computed: a preset 0 against a computed 3000
  // therefore receives both 0305 and 0307.
  if (a->MontantAMC.Valeur == 0) {
    ZUV8_TRACE(2, "Montant calcule = 0 => Pas de Tiers Payant");
    cr = usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0307", "");
  } else if (!conserve) {
    a->bTiersPayant = 1;
  }
  a->bAEcrire = 1;
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_CalculerMontantAMC cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_CalculerMontantAMC << OUT : cr=0x%04X", cr);
  return cr;
}

// Takes the acts in list order through guarantee or formula, data checks and calculation. Two
// flags steer it: a blocked act is skipped, a blocked invoice also ends the loop. NbActesAnalyses,
// set at the end, is what the total later relies on.
uint16_t usZUV8_TraiterActes(Facture8* f, uint16_t porteeAppel, ContexteZone* zout) {
  ZUV8_TRACE(1, "usZUV8_TraiterActes (NbActesATraiter=%u)", unsigned(f->NbActesLus));
  if (f->Mode == 1) {
    if (!f->Specialite.bPresent) usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0308", "");
    if (!f->Convention.bPresent) usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0314", "");
  }
  uint16_t cr = usZUV8_GarderActeUnique(f, porteeAppel);
  uint16_t nb_analyses = 0;
  // No act is processed for a scope that does not name exactly one act.
  Acte8* premier = cr == ZUV8_OK ? f->Actes : nullptr;
  for (Acte8* a = premier; a != nullptr && !f->Diagnostics.bBloquant; a = a->Suivant) {
    ZUV8_TRACE(2, "Traitement de la prestation de numero %s", a->NumPrestation);
    ZUV8_TRACE(2, "------------------------------------------");
    if (f->Mode == 1) {
      if (a->CodePrestation.bPresent)
        garder_premier(cr, usZUV8_RechercheGarantie(&a->CodePrestation, &f->Specialite, &f->Convention,
                                                    &f->OptionCoordination, &f->IndicateurParcours,
                                                    &a->Garantie, &f->Diagnostics, f->NomTable));
      else
        garder_premier(cr, usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0306", ""));
    }
    if (f->Diagnostics.bBloquant || a->Diagnostics.bBloquant) continue;
    if (f->Mode == 1)
      garder_premier(cr, usZUV8_LectureParamDansRUF(f, a));
    else
      garder_premier(cr, usZUV8_ControlerPresenceFormule(a, f, porteeAppel, zout));
    // Must come before the blocking test that follows: an act settled by its preset amount counts
    // as analysed even if its diagnostic blocks.
    if (a->bRegleSansCalcul) {
      ++nb_analyses;
      continue;
    }
    if (f->Diagnostics.bBloquant || a->Diagnostics.bBloquant) continue;
    garder_premier(cr, usZUV8_ControlerDonneesActe(a));
    ZUV8_TRACE(2,
               "Controle presence des donnees niveau facture, necessaires au calcul du montant "
               "remboursable");
    // The PMSS belongs to the invoice, so its absence is recorded there, and it matters only if
    // this act's formula has a non-zero rate for it. PA follows the same rule.
    if (a->Parametres[P_PMSS].bPresent && a->Parametres[P_PMSS].Valeur != 0 && !f->PMSS.bPresent)
      garder_premier(cr, usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0108", ""));
    if (a->Parametres[P_PA].bPresent && a->Parametres[P_PA].Valeur != 0 && !f->PA.bPresent)
      garder_premier(cr, usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0113",
                                                    " Participation Assuré"_w1252.c_str()));
    if (f->Diagnostics.bBloquant || a->Diagnostics.bBloquant) continue;
    // Table mode has no contract type from a card and always calculates as type 1.
    const uint16_t c = usZUV8_CalculerMontantAMC(a, val(f->PMSS), val(f->PA),
                                                 f->Mode == 1 ? f->NatureContrat : 1, f->Mode == 1);
    if (c == ZUV8_OK) ++nb_analyses;
    garder_premier(cr, c);
  }
  f->NbActesAnalyses = nb_analyses;
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_TraiterActes cr=0x%04X", cr);
  ZUV8_TRACE(1, "usZUV8_TraiterActes << OUT cr=0x%04X", cr);
  return cr;
}

// Runs after the act loop, whose NbActesAnalyses it compares with NbActesLus. One act left without
// amount keeps the total at 0 rather than giving a partial sum.
uint16_t usZUV8_CalculerTotalAMC(Facture8* f, uint16_t porteeAppel) {
  ZUV8_TRACE(2, "usZUV8_CalculerTotalAMC >> IN (NbActesAnalyses=%u, NbActesLus=%u)",
             unsigned(f->NbActesAnalyses), unsigned(f->NbActesLus));
  uint16_t cr = ZUV8_OK;
  f->TotalAMC = 0;
  if (f->NbActesAnalyses == f->NbActesLus) {
    int64_t total = 0;
    for (const Acte8* a = f->Actes; a != nullptr; a = a->Suivant) {
      const int64_t m = val(a->MontantAMC);
      // A sum past any amount is held at the limit; the answer refuses it.
      total = (m > 0 && total > INT64_MAX - m) || (m < 0 && total < INT64_MIN - m) ? INT64_MAX : total + m;
    }
    f->TotalAMC = total;
    // A call for a single act gets its sum in TotalAMC, but it is not marked as an invoice total.
    if (porteeAppel == 0) f->bTotalCalcule = 1;
  }
  if (f->TotalAMC != 0) {
    if (f->Mode == 1) {
      const unsigned carte = f->Version.Niveau, table = f->NiveauTable;
      if (carte == table) {
        ZUV8_TRACE(2, "Niveau en carte = niveau en tables");
        cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0309", "");
      } else if (carte < table) {
        ZUV8_TRACE(2, "Niveau en carte < niveau en tables");
        cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0312", "");
      } else {
        ZUV8_TRACE(2, "Niveau en carte > niveau en tables");
        cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0315", "");
      }
    }
  } else if (porteeAppel == 0) {
    cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0311", "");
  }
  ZUV8_TRACE(2, "usZUV8_CalculerTotalAMC << OUT cr=0x%04X", cr);
  return cr;
}

// Columns are numbered from 1. On success the caller owns *texte and releases it with vZUV8_free;
// after a failed read the buffer is handed over too, so it must be released even on error.
uint16_t usZUV8_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte) {
  ZUV8_TRACE(2, "usZUV8_LireChaineEtendue >> IN  Colonne=%u", unsigned(colonne));
  *texte = nullptr;
  uint16_t cr = ZUV8_OK;
  if (table == nullptr || table->table == nullptr || colonne == 0 ||
      colonne > table->table->tailles.size()) {
    cr = ZUV8_ERR_INTERNE;
  } else {
    const uint64_t largeur = table->table->tailles[colonne - 1];
    ZUV8_TRACE(2, "taille colonne=%u", unsigned(largeur));
    auto* t = static_cast<char*>(pvZUV8_malloc(std::size_t(largeur) + 1));
    if (t == nullptr) {
      cr = ZUV8_ERR_MEMOIRE;
    } else {
      t[0] = '\0';
      uint64_t n = 0;
      // A column of width 0 is a valid empty string and needs no read.
      if (largeur > 0) {
        if (bSTSSIpkg_LireLigne(table, colonne, reinterpret_cast<uint8_t*>(t), largeur, &n))
          t[n] = '\0';
        else
          cr = ZUV8_ERR_INTERNE;
      }
      *texte = t;
    }
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_LireChaineEtendue cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_LireChaineEtendue << OUT : cr=0x%04X", cr);
  return cr;
}

// Must run before the descriptor is filled: it nulls the label pointers, so that releasing it is
// correct however far the filling got.
uint16_t usZUV8_InitDescFormule(DescFormule8* d) {
  *d = DescFormule8{};
  std::memcpy(d->NumFormule, "0", 2);
  for (auto& p : d->Parametres) p.Nature = 'P';
  return ZUV8_OK;
}

// Pointers are nulled after release, so a second call does nothing.
uint16_t usZUV8_LibererDescFormule(DescFormule8* d) {
  if (d->Libelle1 != nullptr) vZUV8_free(d->Libelle1);
  if (d->Libelle2 != nullptr) vZUV8_free(d->Libelle2);
  d->Libelle1 = d->Libelle2 = nullptr;
  for (auto& p : d->Parametres) {
    if (p.Libelle != nullptr) vZUV8_free(p.Libelle);
    p.Libelle = nullptr;
  }
  return ZUV8_OK;
}

// Turns the current T1A row into a descriptor: column 1 is the number, columns from 2 the
// parameter words, 13 and 14 the formula's labels, columns from 15 the parameter labels.
// Parameters present are packed at the front, so types 0, 2 and 6 fill entries 0, 1 and 2 with
// Numero 1, 3 and 7.
uint16_t usZUV8_EcrireDescFormule(DescFormule8* d, TableOuverte* t1a) {
  ZUV8_TRACE(2, "usZUV8_EcrireDescFormule >> IN");
  uint16_t cr = ZUV8_OK;
  uint64_t n = 0;
  // Three characters are read into four zeroed bytes, which leaves the terminator in place.
  char numero[4] = {};
  if (!bSTSSIpkg_LireLigne(t1a, 1, reinterpret_cast<uint8_t*>(numero), 3, &n)) {
    d->NbParametres = 0;
    cr = ZUV8_ERR_INTERNE;
  } else {
    std::memcpy(d->NumFormule, numero, 4);
    cr = usZUV8_LireChaineEtendue(t1a, 13, &d->Libelle1);
    if (cr == ZUV8_OK) cr = usZUV8_LireChaineEtendue(t1a, 14, &d->Libelle2);
    if (cr != ZUV8_OK) d->NbParametres = 0;
    for (int type = 0; type < NB_TYPES && cr == ZUV8_OK; ++type) {
      int32_t mot = 0;
      if (!bSTSSIpkg_LireLigne(t1a, uint8_t(2 + type), reinterpret_cast<uint8_t*>(&mot), sizeof mot, &n))
        break;
      // Bit 0 marks the parameter as present and the value sits above it: 2001 is present with
      // value 1000, 2000 is absent.
      if (!(mot & 1)) continue;
      ParametreDesc8& e = d->Parametres[d->NbParametres];
      // The label goes into the entry before NbParametres counts it; if this fails, the release
      // still finds it because it walks the whole array.
      cr = usZUV8_LireChaineEtendue(t1a, uint8_t(15 + type), &e.Libelle);
      if (cr != ZUV8_OK) break;
      e.Numero = uint16_t(type + 1);
      e.Valeur = mot / 2;
      e.Nature = type == PLAFOND || type == FORFAIT ? 'M' : 'P';
      ++d->NbParametres;
    }
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_EcrireDescFormule cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_EcrireDescFormule >> OUT cr=0x%04X", cr);
  return cr;
}

uint16_t usZUV8_RestituerListeFormule(ContexteZone* zout, const char* numeroPrestation) {
  ZUV8_TRACE(2, "usZUV8_RestituerListeFormule >> IN\t");
  TableOuverte* t1a = nullptr;
  uint16_t cr = usZUV8_TranscrireCRSI(usSTSSIpkg_OuvrirTable("T1A", 0, cadre().package, &t1a));
  if (cr == ZUV8_OK) {
    // The first call, with 1, goes to the first row and the later ones, with 0, advance. A failing
    // row ends the walk, and the table is closed either way.
    for (bool l = bSTSSIpkg_AtteindreLigne(t1a, 1, nullptr, nullptr); l && cr == ZUV8_OK;
         l = bSTSSIpkg_AtteindreLigne(t1a, 0, nullptr, nullptr)) {
      DescFormule8 d;
      usZUV8_InitDescFormule(&d);
      cr = usZUV8_EcrireDescFormule(&d, t1a);
      if (cr == ZUV8_OK) cr = usZUV8_Formate3760(numeroPrestation, &d, zout);
      // Runs for a failed row too, since some labels may already be allocated.
      usZUV8_LibererDescFormule(&d);
    }
    vSTSSIpkg_FermerTable(&t1a);
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_RestituerListeFormule cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_RestituerListeFormuleV << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::prevoyance
