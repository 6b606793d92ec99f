// The guarantee that covers an act and the act's parameters: the insured organisation's guarantee
// table found in T0, the one guarantee of that table that covers the act, the professional and
// the patient's care pathway, the card's values for that guarantee turned into the act's eleven
// parameters and its ceiling (card mode), or the formula of T1A completing the parameters the
// caller gave (table mode).
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_prevoyance.h"

namespace thelvane::tarif::prevoyance {

using namespace thelvane::cp1252;

namespace {

// Room for the variable columns of a guarantee row (speciality and act lists).
constexpr uint64_t TAILLE_LISTE = 4096;

// Opens a table of the frame's package and turns the package layer's status into one of this
// module's, so callers compare the result directly with ZUV8_OK.
uint16_t ouvrir(const char* nom, TableOuverte** t) {
  return usZUV8_TranscrireCRSI(usSTSSIpkg_OuvrirTable(nom, 0, cadre().package, t));
}

// Reads one column of the row the last search stopped on. The buffer size bounds the read, and n
// receives the length found, which the list columns need because they carry no terminator.
bool lire(TableOuverte* t, uint8_t colonne, void* destination, uint64_t taille, uint64_t* n) {
  return bSTSSIpkg_LireLigne(t, colonne, static_cast<uint8_t*>(destination), taille, n);
}

// The act settled at 0 without computation, written in the answer.
void regler_a_zero(Acte8* a) {
  a->MontantAMC.bPresent = 1;
  a->MontantAMC.Valeur = 0;
  a->bRegleSansCalcul = 1;
  a->bAEcrire = 1;
}

}  // namespace

// Looks up the organisation's row in T0 by its number and copies the guarantee table's name,
// version and level into the invoice. An unknown number is not an error status in itself: it
// submits diagnostic 0316 on the invoice, and cr becomes the status of that submission.
uint16_t usZUV8_PrechargeTableGarantie(const char* cNumeroAmcB2, Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_PrechargeTableGarantie >> IN : cNumeroAmcB2=%s", cNumeroAmcB2);
  TableOuverte* t0 = nullptr;
  uint16_t cr = ouvrir("T0", &t0);
  if (cr == ZUV8_OK) {
    uint64_t n = 0;
    // The key is ten bytes, the length of NumeroAmcB2 without its terminator, so the caller must
    // supply at least ten readable bytes.
    if (bSTSSIpkg_RechercherLigne(t0, 5, reinterpret_cast<const uint8_t*>(cNumeroAmcB2), 10, false,
                                  nullptr)) {
      // Five zeroed bytes with a read of at most four keep the name terminated. A failed read
      // empties it, which also skips the preloading below.
      char nom[5] = {};
      uint8_t version = 0, niveau = 0;
      if (!lire(t0, 1, nom, 4, &n)) nom[0] = '\0';
      lire(t0, 3, &version, 1, &n);
      lire(t0, 4, &niveau, 1, &n);
      std::memcpy(f->NomTable, nom, sizeof f->NomTable);
      f->VersionTable = version;
      f->NiveauTable = niveau;
      ZUV8_TRACE(2, "Nom table = %s, Version table = %d, Niveau table = %d", f->NomTable,
                 int(version), int(niveau));
      // A table that cannot be loaded is reported when the search opens it.
      if (f->NomTable[0] != '\0') (void)usSTSSIpkg_PreChargerTable(f->NomTable, cadre().package);
    } else {
      cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0316", "");
    }
    vSTSSIpkg_FermerTable(&t0);
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_PrechargeTableGarantie cr=0x%04X", cr);
  ZUV8_TRACE(1, "cr=0x%04X", cr);
  return usZUV8_TranscrireCRSI(cr);
}

// Finds the one guarantee covering an act. T2 gives the family of the speciality, then the rows of
// that family in nomTable are filtered by rule, act, convention, coordination and care pathway. A
// guarantee comes out when exactly one row passes and no exclusion applies; the result is
// zero-based.
uint16_t usZUV8_RechercheGarantie(const CodeActe* codeActe, const ParametreU* specialite,
                                  const ParametreU* convention, const ParametreC* optionCoordination,
                                  const ParametreC* indicateurParcours, ParametreU* garantie,
                                  ListeDiagnostics8* listeFacture, const char* nomTable) {
  ZUV8_TRACE(1,
             "usZUV8_RechercheGarantie >> IN : CodeNaturePrestation=%s, CodeSpecialite=%u, "
             "CodeConvention=%u, OptionCoordination=%c, IPS=%c",
             codeActe->Valeur, unsigned(specialite->Valeur), unsigned(convention->Valeur),
             optionCoordination->bPresent ? optionCoordination->Valeur : ' ',
             indicateurParcours->bPresent ? indicateurParcours->Valeur : ' ');
  // Reset before anything can fail, so an unknown speciality, an unopened table or ambiguous rows
  // cannot leave the guarantee of an earlier act in place.
  usZUV8_InitParametreU(garantie);
  TableOuverte* t2 = nullptr;
  TableOuverte* tg = nullptr;
  uint16_t cr = ouvrir("T2", &t2);
  char famille[8] = {};
  bool famille_lue = false;
  // The T2 key and the entries of the speciality lists are one byte each, so the comparison uses
  // the low byte of the value.
  const uint8_t cle_specialite = uint8_t(specialite->Valeur & 0xFF);
  if (cr == ZUV8_OK) {
    if (!bSTSSIpkg_RechercherLigne(t2, 1, &cle_specialite, 1, false, nullptr)) {
      cr = usZUV8_SoumettreDiagnostic(listeFacture, "0317", "");
    } else {
      uint64_t n = 0;
      famille_lue = lire(t2, 2, famille, 3, &n);
      famille[famille_lue ? n : 0] = '\0';
      ZUV8_TRACE(2, "Code famille associe a la specialite : %s", famille);
    }
    vSTSSIpkg_FermerTable(&t2);
  }
  char code[5];
  // Act lists hold fixed entries of four characters, so the code is padded with spaces: "CS"
  // becomes "CS" followed by two spaces and can be compared with memcmp.
  std::snprintf(code, sizeof code, "%-4s", codeActe->Valeur);
  // An empty family leaves tg null: the row scan is skipped and the act simply has no guarantee,
  // without a diagnostic.
  if (cr == ZUV8_OK && famille_lue && famille[0] != '\0') cr = ouvrir(nomTable, &tg);
  if (cr == ZUV8_OK && tg != nullptr) {
    // The family key is one or two letters long; a third character read from T2 plays no part in
    // the search.
    const uint64_t n_cle = famille[1] != '\0' ? 2 : 1;
    bool exclusion = false;
    unsigned correspondances = 0, numero = 0;
    uint8_t liste[TAILLE_LISTE];
    // The first search starts from the top and the later ones, with true, resume after the current
    // row. Since that call is in the loop's increment, each continue below still moves on. The
    // scan does not stop at a match, because a later row may exclude the act or make the match
    // ambiguous.
    for (bool ligne = bSTSSIpkg_RechercherLigne(tg, 1, reinterpret_cast<const uint8_t*>(famille),
                                                n_cle, false, nullptr);
         ligne && !exclusion;
         ligne = bSTSSIpkg_RechercherLigne(tg, 1, reinterpret_cast<const uint8_t*>(famille), n_cle,
                                           true, nullptr)) {
      uint64_t n = 0;
      char regle = 0;
      if (!lire(tg, 2, &regle, 1, &n) || !lire(tg, 7, liste, sizeof liste, &n)) continue;
      // An empty list accepts any speciality, yet specialite_listee stays false for it. The
      // difference matters to rule J, which wants the speciality named explicitly.
      const bool specialite_listee = n > 0 && std::memchr(liste, cle_specialite, n) != nullptr;
      if (n > 0 && !specialite_listee) continue;
      uint8_t numero_ligne = 0;
      // The same buffer now receives the act list, so the speciality test above has to be finished
      // before this read.
      if (!lire(tg, 3, &numero_ligne, 1, &n) || !lire(tg, 8, liste, sizeof liste, &n)) continue;
      bool acte_liste = false;
      // Steps by whole entries of four bytes; the bound i + 4 <= n leaves out an incomplete entry
      // at the end.
      for (uint64_t i = 0; i + 4 <= n && !acte_liste; i += 4) acte_liste = std::memcmp(liste + i, code, 4) == 0;
      bool tester = false;
      switch (regle) {
        case 'E':
          if (acte_liste) {
            ZUV8_TRACE(2, "Une exclusion de code E trouvee.");
            exclusion = true;
          }
          break;
        case 'F':
          ZUV8_TRACE(2, "Une exclusion de code F trouvee.");
          exclusion = true;
          break;
        case 'I': tester = acte_liste; break;
        case 'J': tester = specialite_listee; break;
        case 'T':
        case 'U': tester = true; break;
        default: break;
      }
      if (!tester) continue;
      ZUV8_TRACE(2, "Une inclusion de code %c trouvee, garantie N°%u."_w1252.c_str(), regle,
                 unsigned(numero_ligne));
      uint8_t c_convention = 0, c_coordination = 0;
      char c_parcours = 0;
      lire(tg, 4, &c_convention, 1, &n);
      lire(tg, 5, &c_coordination, 1, &n);
      lire(tg, 6, &c_parcours, 1, &n);
      // The value 9 accepts any convention, even an absent one. Any other value needs a convention
      // that is present and equal.
      if (c_convention != 9 && !(convention->bPresent && c_convention == convention->Valeur)) {
        ZUV8_TRACE(2, "\tLa situation conventionnelle du PS ne correspond pas a la garantie");
        continue;
      }
      ZUV8_TRACE(2, "\tLa situation conventionnelle du PS correspond a la garantie");
      const bool option_o = optionCoordination->bPresent && optionCoordination->Valeur == 'O';
      // Here 9 accepts any option, 1 requires 'O', and 0 accepts anything but 'O', including an
      // absent option.
      if (!(c_coordination == 9 || (c_coordination == 0 && !option_o) ||
            (c_coordination == 1 && option_o))) {
        ZUV8_TRACE(2, "\tL'option de coordination du PS ne correspond pas a la garantie");
        continue;
      }
      ZUV8_TRACE(2, "\tL'option de coordination du PS correspond a la garantie");
      // This column is a character: '0' accepts any pathway, a space requires the indicator to be
      // absent, and another character must equal the indicator.
      if (!(c_parcours == '0' ||
            (indicateurParcours->bPresent && indicateurParcours->Valeur == c_parcours) ||
            (c_parcours == ' ' && !indicateurParcours->bPresent))) {
        ZUV8_TRACE(2, "\tLa situation du patient dans le parcours de soins ne correspond pas a la garantie");
        continue;
      }
      ZUV8_TRACE(2, "\tLa situation du patient dans le parcours de soins correspond a la garantie");
      // numero holds the last matching row, so it means something only when the count ends at 1.
      ++correspondances;
      numero = numero_ligne;
    }
    // The table numbers guarantees from 1 to 32 while the card arrays are indexed from 0, so
    // guarantee 32 is stored as 31. A number outside that range leaves the act without a
    // guarantee.
    if (!exclusion && correspondances == 1 && numero >= 1 && numero <= NB_GARANTIES) {
      garantie->bPresent = 1;
      garantie->Valeur = uint16_t(numero - 1);
    } else if (!exclusion && correspondances > 1) {
      ZUV8_TRACE(2, "Plusieurs garanties trouvees");
      cr = usZUV8_SoumettreDiagnostic(listeFacture, "0316", "");
    }
  }
  vSTSSIpkg_FermerTable(&tg);
  cr = usZUV8_TranscrireCRSI(cr);
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_RechercheGarantie cr=0x%04X", cr);
  ZUV8_TRACE(1, "usZUV8_RechercheGarantie << OUT : cr=0x%04X", cr);
  return cr;
}

// Fills the act's eleven parameters from the card's values for its guarantee. Without a guarantee,
// or with one the card does not carry, the act is settled at 0 with diagnostic 0307. Otherwise the
// ceiling is computed here and the ten other parameters are copied, ready for formula 090.
uint16_t usZUV8_LectureParamDansRUF(Facture8* f, Acte8* a) {
  ZUV8_TRACE(1, "usZUV8_LectureParamDansRUF >> IN");
  uint16_t cr = ZUV8_OK;
  auto soumettre = [&](ListeDiagnostics8* l, const char* code, const char* complement) {
    cr = usZUV8_SoumettreDiagnostic(l, code, complement);
  };
  const int g = a->Garantie.Valeur;
  if (!a->Garantie.bPresent) {
    ZUV8_TRACE(2, "Pas de garantie pour la prestation");
    regler_a_zero(a);
    soumettre(&a->Diagnostics, "0307", "");
  } else if (g >= NB_GARANTIES || !f->GarantiesEnCarte[g]) {
    ZUV8_TRACE(2, "Aucun bloc en carte ne correspondant a la garantie");
    regler_a_zero(a);
    soumettre(&a->Diagnostics, "0307", "");
    // The card is ahead of the tables and lacks the guarantee the table designates, so the invoice
    // itself gets 0316 and group 1321 is turned off.
    if (f->EtatCompatibilite == 0) {
      ZUV8_TRACE(2, "Niveau en carte > niveau en tables => Mise a jour des tables necessaire");
      f->bFormater1321 = 0;
      soumettre(&f->Diagnostics, "0316", "");
    }
  } else {
    ZUV8_TRACE(2, "Blocs correspondant a la garantie %u trouves en carte", unsigned(g + 1));
    // Same level gap, but the card does carry the guarantee: the act can still be computed, so the
    // gap is noted in DonneesAMC2 and no diagnostic is submitted.
    if (f->EtatCompatibilite == 0) {
      ZUV8_TRACE(2, "Niveau en carte > niveau en tables => Mise a jour des tables seulement conseillee");
      f->DonneesAMC2[0] = '4';
      f->bFormater1321 = 1;
    }
    ZUV8_TRACE(2, "Controle presence des donnees necessaires au calcul du plafond");
    auto plafond = [&](int type) -> int64_t { return f->Plafond[type][g].Valeur; };
    // A base amount is required only if its percentage is not zero. TC belongs to the act and is
    // reported on its list; PMSS and PA belong to the invoice. The three tests are independent, so
    // one call can report them all.
    if (plafond(P_TC) != 0 && !a->TC.bPresent) soumettre(&a->Diagnostics, "0105", " Tarif de Convention");
    if (plafond(P_PMSS) != 0 && !f->PMSS.bPresent) soumettre(&f->Diagnostics, "0108", "");
    if (plafond(P_PA) != 0 && !f->PA.bPresent)
      soumettre(&f->Diagnostics, "0113", " Participation Assuré"_w1252.c_str());
    // A blocking diagnostic on either list stops the computation, including one submitted before
    // this call; the parameters then keep their previous state.
    if (!f->Diagnostics.bBloquant && !a->Diagnostics.bBloquant) {
      a->TM.bPresent = 1;
      a->TM.Valeur = a->TR.Valeur - a->MRO.Valeur;
      // Presence counts here, not value: a term present with 0 gives a ceiling of 0, whereas no
      // term at all gives DR - MRO. MTM% and DNR% are not ceiling terms.
      bool un_terme = false;
      for (int type : {P_DR, P_TR, P_MRO, P_PMSS, P_TM, FORFAIT, P_TC, P_PA})
        un_terme = un_terme || f->Plafond[type][g].bPresent;
      int64_t valeur_plafond = 0;
      if (!un_terme) {
        ZUV8_TRACE(2, "Aucun parametre de calcul du PLAFOND en ZCC pour la garantie");
        ZUV8_TRACE(2, "=> plafond non pris en compte et positionne a DR - MRO");
        valeur_plafond = a->DR.Valeur - a->MRO.Valeur;
      } else {
        const double dr = double(a->DR.Valeur), tr = double(a->TR.Valeur), mro = double(a->MRO.Valeur),
                     pmss = double(f->PMSS.Valeur), tm = double(a->TM.Valeur),
                     tc = double(a->TC.Valeur), pa = double(f->PA.Valeur);
        ZUV8_TRACE(2, "Parametres de calcul du PLAFOND (centiemes de %% et centimes) :");
        ZUV8_TRACE(2, "\tForfait=%d", int(plafond(FORFAIT) * 100));
        ZUV8_TRACE(2, "\t%d%%DR  - (DR=%d)", int(plafond(P_DR) * 100), int(a->DR.Valeur));
        ZUV8_TRACE(2, "\t%d%%TR  - (TR=%d)", int(plafond(P_TR) * 100), int(a->TR.Valeur));
        ZUV8_TRACE(2, "\t%d%%MRO  - (MRO=%d)", int(plafond(P_MRO) * 100), int(a->MRO.Valeur));
        ZUV8_TRACE(2, "\t%d%%PMSS  - (PMSS=%d)", int(plafond(P_PMSS) * 100), int(f->PMSS.Valeur));
        ZUV8_TRACE(2, "\t%d%%TM  - (TM=%d=%d-%d)", int(plafond(P_TM) * 100), int(a->TM.Valeur),
                   int(a->TR.Valeur), int(a->MRO.Valeur));
        ZUV8_TRACE(2, "\t%d%%TC  - (TC=%d)", int(plafond(P_TC) * 100), int(a->TC.Valeur));
        ZUV8_TRACE(2, "\t%d%%PA  - (PA=%d)", int(plafond(P_PA) * 100), int(f->PA.Valeur));
        // The lump sum is in whole units, hence the factor 100 to reach hundredths; the other
        // terms are percentages of amounts already in hundredths. Values are added without testing
        // bPresent, so an absent term must hold 0. The final 0.5 makes the truncating conversion
        // round: 623.4 becomes 623.9, then 623.
        const double somme = double(plafond(FORFAIT)) * 100 + dr * double(plafond(P_DR)) / 100 +
                             tr * double(plafond(P_TR)) / 100 + mro * double(plafond(P_MRO)) / 100 +
                             pmss * double(plafond(P_PMSS)) / 100 + tm * double(plafond(P_TM)) / 100 +
                             tc * double(plafond(P_TC)) / 100 + pa * double(plafond(P_PA)) / 100 + 0.5;
        // Held at a bound far beyond any amount, where the conversion stays defined.
        valeur_plafond = int64_t(somme > 1.0e17 ? 1.0e17 : somme < -1.0e17 ? -1.0e17 : somme);
      }
      a->Parametres[PLAFOND] = ParametreL{1, valeur_plafond};
      ZUV8_TRACE(2, "Plafond=%d", int(valeur_plafond));
      // Type 0 is left out because the ceiling has just been set. The factor 100 turns a
      // percentage into hundredths of a percent, 80 giving 8000, and a lump sum into hundredths.
      // Each parameter is marked present, so one missing from the card counts as 0.
      for (int type = 1; type < NB_TYPES; ++type)
        a->Parametres[type] = ParametreL{1, int64_t(f->Montant[type][g].Valeur) * 100};
      std::memcpy(a->NumFormule, "090", 4);
    }
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_LectureParamDansRUF cr=0x%04X", cr);
  ZUV8_TRACE(1, "usZUV8_LectureParamDansRUF << OUT cr=0x%04X", cr);
  return cr;
}

// Merges the caller's parameters with the formula's row in T1A. The result is a found flag, 1 or
// 0, and not a status: 0 covers both an unknown formula and a T1A that did not open. Disagreements
// go to the act's list and do not change the result.
uint16_t usZUV8_LectureParamDansTable(ParametreL* parametres, const char* numeroFormule,
                                      ListeDiagnostics8* listeActe) {
  ZUV8_TRACE(1, "usZUV8_LectureParamDansTable >> IN");
  TableOuverte* t1a = nullptr;
  uint16_t trouve = 0;
  if (ouvrir("T1A", &t1a) == ZUV8_OK &&
      bSTSSIpkg_RechercherLigne(t1a, 1, reinterpret_cast<const uint8_t*>(numeroFormule), 3, false,
                                nullptr)) {
    trouve = 1;
    for (int type = 0; type < NB_TYPES; ++type) {
      int32_t mot = 0;
      uint64_t n = 0;
      // Columns 2 to 12 hold types 0 to 10. The first unreadable column ends the loop and leaves
      // the remaining parameters as the caller gave them.
      if (!lire(t1a, uint8_t(2 + type), &mot, sizeof mot, &n)) break;
      char complement[64];
      std::snprintf(complement, sizeof complement, " %s", libelle_type(type));
      // The low bit says who supplies the value. An odd word such as 2001 expects it from the
      // caller, with 0104 if it is absent. An even word fixes it at half the word, 3000 giving
      // 1500; a value the caller gave anyway is kept and reported with 0112.
      if (mot & 1) {
        if (!parametres[type].bPresent) usZUV8_SoumettreDiagnostic(listeActe, "0104", complement);
      } else if (parametres[type].bPresent) {
        usZUV8_SoumettreDiagnostic(listeActe, "0112", complement);
      } else {
        parametres[type] = ParametreL{1, int64_t(mot / 2)};
      }
    }
  }
  vSTSSIpkg_FermerTable(&t1a);
  ZUV8_TRACE(1, "usZUV8_LectureParamDansTable << OUT");
  return trouve;
}

}  // namespace thelvane::tarif::prevoyance
