// The tariff driver and the invoice model: the invoice and act records with their tables, the
// invoice-level analysis, the functional control, the first-pass check of the semi-manual mode,
// the tiers-payant check, the totals, the formula list, and the two request pipelines (tariff
// computation and assistance). Business refusals are diagnostics in the answer (status 0); a
// status other than 0 means no answer, and then nothing the call built is left held.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// Business refusals leave the status at 0, so the pipelines must ask this as well as test cr.
bool bloquant(const FactureA8& f) { return f.Diagnostics.bBloquant != 0; }

// The niveau argument sets the level of the closing trace only; a failure is traced at level 5 in
// any case.
uint16_t fin(const char* routine, uint16_t cr, int niveau = 2) {
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  STSA8_TRACE(niveau, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

// Hands the output zone over: 0 and the zone in the outputs, or the transcribed failure.
uint16_t remettre_zone(ContexteZone* zout, void** sortie, int* taille) {
  // Local copies keep the caller's outputs untouched when the zone cannot be obtained.
  uint8_t* buffer = nullptr;
  uint64_t longueur = 0;
  const uint16_t cr = usSTSA8_EncoderCrSI(usSTSSIzon_ObtenirZone(zout, &buffer, &longueur));
  if (cr == STSA8_OK) {
    *sortie = buffer;
    *taille = int(longueur);
  }
  return cr;
}

// The order decides which status a call with several faults gets: framework not initialised, then
// input, then output pointers. Nothing is dereferenced here.
uint16_t controler_appel(void* entree, int taille, void** sortie, int* taille_sortie) {
  if (!cadre().bInitDone) return CADRE_NON_INITIALISE;
  if (entree == nullptr || taille <= 0) return CADRE_ERR_ENTREE;
  if (sortie == nullptr || taille_sortie == nullptr) return CADRE_ERR_POINTEUR;
  return STSA8_OK;
}

}  // namespace

// Keeps the address of the table slot, not the table. The slot may still be null now and be filled
// later by usSTSA8_OuvrirTableFacture, so it must outlive the formula.
uint16_t usSTSA8_InitFormule(FormuleA8* f, TableOuverte** t4) {
  *f = FormuleA8{};
  f->TableT4 = t4;
  return STSA8_OK;
}

uint16_t usSTSA8_LibererFormule(FormuleA8* f) {
  if (f->Libelle != nullptr) vSTSA8_free(f->Libelle);
  // Cleared after the free so that a second release does nothing.
  f->Libelle = nullptr;
  return STSA8_OK;
}

// Must come before any release: usSTSA8_LibererCritere frees every value pointer that is not null.
uint16_t usSTSA8_InitCritere(Critere* c) {
  STSA8_TRACE(2, "usSTSA8_InitCritere >> IN");
  *c = Critere{};
  STSA8_TRACE(2, "usSTSA8_InitCritere << OUT");
  return STSA8_OK;
}

uint16_t usSTSA8_LibererCritere(Critere* c) {
  STSA8_TRACE(2, "usSTSA8_LibererCritere");
  for (auto& v : c->Valeurs)
    if (v != nullptr) {
      vSTSA8_free(v);
      v = nullptr;
    }
  return STSA8_OK;
}

// Makes an invoice that usSTSA8_LibererFacture can release at any later point, even if the
// analysis stops halfway. No table is opened here.
uint16_t usSTSA8_InitFacture(FactureA8* f) {
  *f = FactureA8{};
  f->usVersionT5 = VERSION_ABSENTE;
  f->usVersionTC = VERSION_ABSENTE;
  f->CodeLien.cCalcule = 'N';
  // Receives the address of the T11 slot, still empty at this stage, rather than an open table.
  usSTSA8_InitDiagnostic(&f->Diagnostics, &f->Tables[T11]);
  usSTSA8_InitCritere(&f->Criteres);
  return STSA8_OK;
}

// Releases what the invoice holds, whichever steps were reached. Pointers freed here are set to
// null.
uint16_t usSTSA8_LibererFacture(FactureA8* f) {
  usSTSA8_LibererDiagnostic(&f->Diagnostics);
  if (f->CodeLien.cVal != nullptr) vSTSA8_free(f->CodeLien.cVal);
  f->CodeLien.cVal = nullptr;
  if (f->TypeContrat != nullptr) vSTSA8_free(f->TypeContrat);
  f->TypeContrat = nullptr;
  // Goes through every slot, including those of tables that were never requested.
  for (auto& t : f->Tables) vSTSSIpkg_FermerTable(&t);
  usSTSA8_LibererCritere(&f->Criteres);
  return STSA8_OK;
}

// The act borrows the T4 and T11 slots of its caller, which must stay in place as long as the act
// is used. usSTSA8_LibererActe frees the act's own memory and leaves those tables open.
uint16_t usSTSA8_InitActe(ActeA8* a, TableOuverte** t4, TableOuverte** t11) {
  *a = ActeA8{};
  a->Coefficient.Valeur = 100;
  usSTSA8_InitFormule(&a->Formule, t4);
  usSTSA8_InitDescFormule(&a->DescFormule);
  usSTSA8_InitDiagnostic(&a->Diagnostics, t11);
  usSTSA8_InitCritere(&a->Criteres);
  return STSA8_OK;
}

uint16_t usSTSA8_LibererActe(ActeA8* a) {
  if (a->LibelleValorise != nullptr) vSTSA8_free(a->LibelleValorise);
  a->LibelleValorise = nullptr;
  usSTSA8_LibererCritere(&a->Criteres);
  usSTSA8_LibererDescFormule(&a->DescFormule);
  usSTSA8_LibererFormule(&a->Formule);
  usSTSA8_LibererDiagnostic(&a->Diagnostics);
  // Only the slots counted by usSTSA8_ExplorerTC are visited, with the array size as a second
  // bound.
  for (uint16_t i = 0; i < a->NbClassesRetenues && i < NB_MAX_CLASSES; ++i)
    for (auto& e : a->ClassesRetenues[i].Expressions)
      if (e != nullptr) {
        vSTSA8_free(e);
        e = nullptr;
      }
  return STSA8_OK;
}

// Opens a table on its first request and keeps it for the invoice, so callers can ask before each
// use at no cost. usSTSA8_LibererFacture closes it.
uint16_t usSTSA8_OuvrirTableFacture(FactureA8* f, TableFacture t) {
  if (f->Tables[t] != nullptr) return STSA8_OK;
  // Indexed by TableFacture, so the order must follow that enumeration. The null entries are the
  // tables whose names come from the invoice: T5, TC and T8.
  static const char* const NOMS[NB_TABLES] = {"T1", "T2", "T3", "T4", nullptr, nullptr,
                                              "T6", "T7", nullptr, "T9", "T10", "T11"};
  const char* nom = t == T5 ? f->NomT5 : t == TC ? f->NomTC : t == T8 ? f->NomT8 : NOMS[t];
  // T3, T5 and TC are read from the family's package, the others from the common one. The invoice
  // must therefore have its package before one of these three is requested.
  const bool famille = t == T3 || t == T5 || t == TC;
  const uint8_t pourcentage = t == T4 || t == T5 || t == TC ? 0 : 100;
  PackageZuv* pkg = famille ? f->pPackageFamille : etat().GTablesCommunes;
  return usSTSA8_EncoderCrSI(usSTSSIpkg_OuvrirTable(nom, pourcentage, pkg, &f->Tables[t]));
}

// Searches a fixed-width text column by padding the key with blanks: "12" in a width of 3 is
// searched as "12 ". To continue a search, call again with the same text and continuer true.
bool bSTSA8_RechercherLigneCF(TableOuverte* table, uint8_t colonne, const char* texte,
                              uint8_t largeur, bool continuer, PositionLigne* position) {
  if (table == nullptr || texte == nullptr || largeur == 0) return false;
  auto* cle = static_cast<char*>(pvSTSA8_malloc(largeur));
  // A failed allocation gives the same answer as a line not found.
  if (cle == nullptr) return false;
  std::memset(cle, ' ', largeur);
  const std::size_t n = std::strlen(texte);
  // A longer text is not cut to fit: the key stays blank and an error is traced.
  if (n <= largeur)
    std::memcpy(cle, texte, n);
  else
    STSA8_TRACE(5, "%s%s%s%u", "Donnée "_w1252.c_str(), texte, " trop grande pour la colonne ",
                unsigned(colonne));
  const bool trouve = bSTSSIpkg_RechercherLigne(table, colonne, reinterpret_cast<uint8_t*>(cle),
                                                largeur, continuer, position);
  vSTSA8_free(cle);
  return trouve;
}

// Splits the services text by position, the regime deciding what follows. For example "031230456"
// gives regime 3, caisse "123" and centre 456. Outputs are written only when their part is found,
// so the caller provides them already cleared.
uint16_t usSTSA8_ExtraireCodesGroupe109(const char* s, ParametreUC* CodeRegime,
                                        decltype(FactureA8::CodeCaisse)* CodeCaisse,
                                        ParametreU* CodeCentre) {
  const std::size_t n = std::strlen(s);
  STSA8_TRACE(2, "usSTSA8_ExtraireCodesGroupe109 >> IN : cServicesAssocies=%s(%u)", s, unsigned(n));
  // Writes its result only if every character is a digit. It does not check the length, so each
  // caller does so first.
  auto chiffres = [&](std::size_t debut, std::size_t longueur, unsigned* valeur) {
    unsigned v = 0;
    for (std::size_t i = debut; i < debut + longueur; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + unsigned(s[i] - '0');
    }
    *valeur = v;
    return true;
  };
  unsigned v = 0;
  // A regime code is two digits: other characters give no code (the routing then reports it
  // missing) rather than a code read as 0.
  if (n >= 2) {
    STSA8_TRACE(2, "Extraction du code regime");
    if (chiffres(0, 2, &v)) *CodeRegime = ParametreUC{1, uint8_t(v)};
  }
  // Regimes 99 and 3 carry a caisse of three characters and then a centre of four digits. A text
  // that stops early gives just the parts it covers completely.
  if (CodeRegime->bPresent && (CodeRegime->Valeur == 99 || CodeRegime->Valeur == 3)) {
    if (n >= 5) {
      STSA8_TRACE(2, "Extraction du code caisse CANAM/SLM");
      CodeCaisse->bPresent = 1;
      // Copied as text without a digit check, so leading zeros are kept.
      std::memcpy(CodeCaisse->Valeur, s + 2, 3);
      CodeCaisse->Valeur[3] = '\0';
    }
    if (n >= 9) {
      STSA8_TRACE(2, "Extraction du code centre CANAM/SLM");
      unsigned centre = 0;
      // Stops at the first character that is not a digit: "12 4" gives 12, and four blanks give a
      // centre that is present with the value 0. Four digits reach 9999 at most, which fits the 16
      // bits.
      for (std::size_t i = 5; i < 9 && s[i] >= '0' && s[i] <= '9'; ++i) centre = centre * 10 + unsigned(s[i] - '0');
      *CodeCentre = ParametreU{1, uint16_t(centre)};
    }
  } else if (CodeRegime->bPresent && CodeRegime->Valeur == 2 && n >= 3) {
    // Regime 2 has a caisse of a single character and no centre.
    STSA8_TRACE(2, "Extraction du code caisse MSA/GAMEX");
    CodeCaisse->bPresent = 1;
    CodeCaisse->Valeur[0] = s[2];
    CodeCaisse->Valeur[1] = '\0';
  }
  if (CodeRegime->bPresent) STSA8_TRACE(2, "Code regime=%u", unsigned(CodeRegime->Valeur));
  if (CodeCaisse->bPresent) STSA8_TRACE(2, "Code caisse=%s", CodeCaisse->Valeur);
  if (CodeCentre->bPresent) STSA8_TRACE(2, "Code centre=%u", unsigned(CodeCentre->Valeur));
  return STSA8_OK;
}

// Reads the input zone once, group by group, and fills the invoice that all later steps rely on.
// The first failing group ends the walk with its status.
uint16_t usSTSA8_AnalyserFacture(FactureA8* f, ContexteZone* zin) {
  STSA8_TRACE(2, "usSTSA8_AnalyserFacture >> IN");
  // The zone keeps a current position shared by all its readers, so each walk starts by going back
  // to the beginning.
  vSTSSIzon_PositionnerDebutZone(zin);
  uint16_t cr = STSA8_OK;
  uint16_t numero = 0;
  uint8_t champs = 0;
  while (cr == STSA8_OK && bSTSSIzon_AvancerGroupeSuivant(zin, &numero, &champs)) {
    switch (numero) {
      case 2: cr = usSTSA8_Analyse2(f, zin); break;
      case 101: cr = usSTSA8_Analyse101(f, zin); break;
      case 104: cr = usSTSA8_Analyse104(f, zin); break;
      case 107:
        cr = usSTSA8_Analyse107(f, zin);
        f->bGroupe107 = 1;
        break;
      case 109:
        cr = usSTSA8_Analyse109(f, zin);
        f->bGroupe109 = 1;
        // Must follow usSTSA8_Analyse109, since it works on the services text. Its status can be
        // ignored because it returns STSA8_OK on every path.
        usSTSA8_ExtraireCodesGroupe109(f->cServicesAssocies, &f->CodeRegime, &f->CodeCaisse,
                                       &f->CodeCentre);
        break;
      case 111: {
        STSA8_TRACE(2, "%s", "Groupe 111 rencontré"_w1252.c_str());
        cr = usSTSA8_Analyse111(f, zin);
        // The flag means more than presence: a group 111 whose common zone holds nothing but
        // blanks counts as absent.
        f->bGroupe111 = 0;
        for (const char* c = f->ZoneCommune; *c != '\0'; ++c)
          if (*c != ' ') f->bGroupe111 = 1;
        break;
      }
      case 1120: cr = usSTSA8_Analyse1120(f, zin); break;
      case 1130: cr = usSTSA8_Analyse1130(f, zin); break;
      case 1321: cr = usSTSA8_Analyse1321(f, zin); break;
      case 1410: cr = usSTSA8_Analyse1410(f, zin); break;
      // For groups 1511 to 1514 only the presence is noted; their fields are not read here.
      case 1511: f->bGroupe1511 = 1; break;
      case 1512: f->bGroupe1512 = 1; break;
      case 1513: f->bGroupe1513 = 1; break;
      case 1514: f->bGroupe1514 = 1; break;
      case 3500: cr = usSTSA8_Analyse3500(f, zin); break;
      case 3700: cr = usSTSA8_Analyse3700(f, zin); break;
      // Not refused on the spot: usSTSA8_ControleFonctionnel turns this flag into diagnostic 0102
      // after the analysis.
      case 3720:
        f->bGroupe3720 = 1;
        STSA8_TRACE(2, "%s", "Groupe 3720 (formule de niveau facture) rencontré"_w1252.c_str());
        break;
      case 3730: cr = usSTSA8_Analyse3730(f, zin); break;
      // Groups not listed are passed over without error.
      default: break;
    }
  }
  return fin("usSTSA8_AnalyserFacture", cr);
}

uint16_t usSTSA8_ControleFonctionnel(FactureA8* f) {
  STSA8_TRACE(1, "usSTSA8_ControleFonctionnel >> IN");
  uint16_t cr = STSA8_OK;
  if (f->bGroupe3720) cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0102", "");
  return fin("usSTSA8_ControleFonctionnel", cr, 1);
}

// Looks for any trace of an earlier computation, either a group 3710 or an act group whose amount
// field is filled. The first one found settles the answer, and a zone with neither is a first
// pass.
uint16_t usSTSA8_VerifierPremierPassage(uint8_t* bPremierPassage, ContexteZone* zin) {
  STSA8_TRACE(1, "usSTSA8_VerifierPremierPassage >> IN");
  uint16_t cr = STSA8_OK;
  *bPremierPassage = 1;
  vSTSSIzon_PositionnerDebutZone(zin);
  uint16_t numero = 0;
  uint8_t champs = 0;
  while (bSTSSIzon_AvancerGroupeSuivant(zin, &numero, &champs)) {
    if (numero == 3710) {
      STSA8_TRACE(2, "%s", "1 groupe formule trouvé => pas 1er passage"_w1252.c_str());
      *bPremierPassage = 0;
      break;
    }
    if (numero != 1610 && numero != 1620 && numero != 1630) continue;
    // The amount is field 15 in group 1610 and field 10 in groups 1620 and 1630. A group with
    // fewer fields than that is malformed and ends in an internal error.
    const uint8_t n = numero == 1610 ? 15 : 10;
    if (champs < n) {
      cr = STSA8_ERR_INTERNE;
      break;
    }
    uint8_t montant[7];
    uint64_t longueur = 0;
    // A value longer than an amount's seven characters still holds characters.
    const bool lu = bSTSSIzon_LireChamp(zin, n, montant, sizeof montant, &longueur);
    // An empty field is not an amount. A value of 9 characters does not fit the 7 bytes of
    // montant, yet its length alone proves the field is filled.
    if ((lu || longueur > sizeof montant) && longueur > 0) {
      STSA8_TRACE(2, "%s%u%s", "1 montant calculé trouvé dans groupe acte "_w1252.c_str(),
                  unsigned(numero), " => pas 1er passage");
      *bPremierPassage = 0;
      break;
    }
  }
  if (cr == STSA8_OK && *bPremierPassage)
    STSA8_TRACE(2, "%s", "Ni formule ni montant calculé => 1er passage"_w1252.c_str());
  // The answer 1 set at the start is withdrawn on failure, so a malformed zone never passes for a
  // first pass.
  if (cr != STSA8_OK) *bPremierPassage = 0;
  cr = usSTSA8_EncoderCrSI(cr);
  STSA8_TRACE(1, "usSTSA8_VerifierPremierPassage << OUT : cr=h%04X, 1erPassage=%u", cr,
              unsigned(*bPremierPassage));
  return cr;
}

// The AMC data come first, and the reimbursement frame is consulted only when they say nothing.
// With four characters, 'H' in third place gives 0100 and any other non-blank accepts. A blank
// there, or another length, leads to the frame, whose absence gives 0101.
uint16_t usSTSA8_VerifTiersPayant(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_VerifTiersPayant >> IN");
  uint16_t cr = STSA8_OK;
  const char* d = f->DonneesAMCZone2;
  // The length is tested first, so the third character is read only from a text that has one.
  if (std::strlen(d) == 4 && d[2] == 'H') {
    cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0100", "");
  } else if (std::strlen(d) == 4 && d[2] != ' ') {
    // Tiers payant as the AMC data say.
  } else if (f->CadreRemboursement.bPresent) {
    // The values are the characters '1' and '2', not the numbers. Any other character adds no
    // diagnostic.
    if (f->CadreRemboursement.Valeur == '1' || f->CadreRemboursement.Valeur == '2')
      cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0100", "");
  } else {
    cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0101", "");
  }
  return fin("usSTSA8_VerifTiersPayant", cr);
}

uint16_t usSTSA8_CalculerTotalAMC(FactureA8* f, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_CalculerTotalAMC >> IN (NbActesVus=%u)", unsigned(f->NbActesVus));
  // A warning only: with 100 for DR and 70 for MRO, an AMC total of 31 exceeds the remaining 30
  // and is traced, but the totals are written unchanged.
  if (f->TotalAMC > f->TotalDR - f->TotalMRO)
    STSA8_TRACE(3, "%s", "WARNING : Pb d'enrichissement detecté!"_w1252.c_str());
  return fin("usSTSA8_CalculerTotalAMC", usSTSA8_Formate1910(f->TotalAMC, f->TotalThAMC, zout));
}

// Writes one group 3760 to the output zone for each formula of T4, in table order, and stops at
// the first failure.
uint16_t usSTSA8_RestituerListeFormule(FactureA8* f, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_RestituerListeFormule >> IN");
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T4);
  TableOuverte* t4 = f->Tables[T4];
  for (bool l = cr == STSA8_OK && bSTSSIpkg_AtteindreLigne(t4, 1, nullptr, nullptr);
       l && cr == STSA8_OK; l = bSTSSIpkg_AtteindreLigne(t4, 0, nullptr, nullptr)) {
    DescFormuleA8 d;
    usSTSA8_InitDescFormule(&d);
    cr = usSTSA8_EcrireDescFormule(&d, t4);
    if (cr == STSA8_OK) cr = usSTSA8_Formate3760(nullptr, &d, zout);
    // Released on each turn, whether or not the formula could be written.
    usSTSA8_LibererDescFormule(&d);
  }
  return fin("usSTSA8_RestituerListeFormule", cr);
}

// Runs the whole computation: analysis, family and regime, working mode, card or table logic,
// acts, totals, diagnostics. A failing status skips straight to the releases at the end. A
// blocking diagnostic skips only the pricing steps, and the answer is still built to carry it.
uint16_t usSTSA8_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                              void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  CadreModule& c = cadre();
  STSA8_TRACE(1,
              "STSA8_Tarification >> IN MotifAppel=0x%02X ZDonneesEntree=%p TailleDonneesEntree=0x%08X "
              "ZDonneesSortie=%p TailleDonneesSortie=%p NbAlloc=%" PRIu64 " NbAllocErr=%" PRIu64,
              unsigned(static_cast<unsigned char>(cMotifAppel)), pvZDonneesEntree,
              unsigned(iTailleDonneesEntree), static_cast<void*>(ppvZDonneesSortie),
              static_cast<void*>(piTailleDonneesSortie), c.nb_alloc, c.nb_alloc_err);
  // Starts zeroed so that a null zout.buffer at the end means no zone was created and there is
  // none to release.
  ContexteZone zin{}, zout{};
  FactureA8 f{};
  bool facture = false;
  uint16_t cr = controler_appel(pvZDonneesEntree, iTailleDonneesEntree, ppvZDonneesSortie,
                                piTailleDonneesSortie);
  if (cr == STSA8_OK) cr = usSTSA8_InitZones(pvZDonneesEntree, iTailleDonneesEntree, &zin, &zout);
  if (cr != STSA8_OK)
    STSA8_TRACE(5, "ERREUR sur controle des parametres d'entree usCR=0x%04X", cr);
  else
    STSA8_TRACE(2, "Controle des parametres d'entree OK");
  bool fini = cr != STSA8_OK;
  // Records the status of a step and answers whether to go on. Once raised, fini stays raised. The
  // argument is evaluated before the call, so the step itself must sit behind a test of fini.
  auto etape = [&](uint16_t r) {
    cr = r;
    fini = fini || cr != STSA8_OK;
    return !fini;
  };
  if (!fini) {
    // Set before the analysis, so an invoice filled only in part is released as well.
    facture = true;
    usSTSA8_InitFacture(&f);
    etape(usSTSA8_AnalyserFacture(&f, &zin));
  }
  if (!fini) etape(usSTSA8_ControleFonctionnel(&f));
  bool court = false;
  if (!fini && !bloquant(f)) {
    if (etape(usSTSA8_DeterminerFamillePS(&f))) {
      // A services text of group 109 too short to give a regime forces the semi-manual mode.
      court = f.bGroupe109 && std::strlen(f.cServicesAssocies) < 2;
      if (!bloquant(f) && f.FamillePS.bPresent && !court) {
        if (etape(usSTSA8_IdentifierRegime(&f)) && !bloquant(f)) {
          if (etape(usSTSA8_TesterCaractereTiersPayant(&f))) {
            STSA8_TRACE(2, " CODE TIERS PAYANT = 0x%02X", unsigned(f.ucValeurActivation));
            // Only the low six bits count: 0x20 and 0xE0 both lead to the check, 0x21 does not.
            if ((f.ucValeurActivation & 0x3F) == 0x20) etape(usSTSA8_VerifTiersPayant(&f));
          }
          if (!fini && !bloquant(f)) etape(usSTSA8_ModeFonctionnement(&f));
        }
      }
    }
  }
  // Also reached when a blocking diagnostic prevented the family from being determined. The
  // tiers-payant check has not run yet on this path, since the branch above needs both a family
  // and a usable services text.
  if (!fini && (!f.FamillePS.bPresent || court)) {
    STSA8_TRACE(2, "%s", "Forçage du mode semi manuel"_w1252.c_str());
    f.bModeAutomatique = 0;
    etape(usSTSA8_VerifTiersPayant(&f));
  }
  // The card type is determined in both modes; only the automatic one goes on to choose between
  // card and table logic.
  if (!fini && !bloquant(f) && etape(usSTSA8_TypeCarteOrbile(&f)) && f.bModeAutomatique) {
    // Called first because it decides bLogiqueCarte, but its status is held back: in card logic a
    // failure of the integrity check takes precedence over it.
    const uint16_t logique = usSTSA8_LogiqueTarification(&f);
    if (f.bLogiqueCarte) {
      STSA8_TRACE(2, "Mode tarification carte");
      // The common zone's checks answer 0 or 1 (1: a diagnostic says what is wrong); any other
      // status is a failure of the step itself and ends the call.
      const uint16_t integrite = usSTSA8_ControlerIntegriteZoneCommune(f.ZoneCommune, &f.Diagnostics);
      if (integrite > 1) etape(integrite);
      if (!fini) etape(logique);
      // The common zone is decoded only if its integrity check left no blocking diagnostic.
      if (!fini && !bloquant(f)) {
        const uint16_t decodage = usSTSA8_DecoderZoneCommune(
            f.ZoneCommuneDecodee, f.ZoneCommune, &f.NbEntreesZoneCommune, &f.Diagnostics);
        if (decodage > 1) etape(decodage);
      }
    } else {
      etape(logique);
    }
  }
  if (!fini) {
    vSTSSIzon_PositionnerDebutZone(&zout);
    // Written even for a refused invoice, and before any other group. The version may still be
    // empty here; the end of the call comes back to this group to fill it in.
    etape(usSTSA8_Formate1450('R', f.VersModule, &zout));
  }
  if (!fini && !bloquant(f)) {
    if (!f.bModeAutomatique) {
      STSA8_TRACE(2, "DEBUT Traitement specifique SEMI MANUEL");
      uint8_t premier = 0;
      // In semi-manual mode a first pass adds diagnostic 0200. The check moves the position in
      // zin, which is harmless because usSTSA8_TraiterFacture goes back to the start itself.
      if (etape(usSTSA8_VerifierPremierPassage(&premier, &zin)) && premier)
        etape(usSTSA8_SoumettreDiagnostic(&f.Diagnostics, "0200", ""));
      STSA8_TRACE(2, "FIN Traitement specifique SEMI MANUEL");
    } else if (!f.bLogiqueCarte) {
      STSA8_TRACE(2, "DEBUT Traitement specifique AUTOMATIQUE Logique TABLE");
      etape(usSTSA8_TesterActivationControles(&f));
      STSA8_TRACE(2, "DEBUT Traitement specifique AUTOMATIQUE Logique TABLE");
    }
    // Each condition guards the next. The totals are written only if the acts were processed
    // without failure or blocking diagnostic and nothing raised bTotalBloque.
    if (!fini && !bloquant(f) && etape(usSTSA8_TraiterFacture(&f, &zin, &zout)) && !bloquant(f) &&
        !f.bTotalBloque)
      etape(usSTSA8_CalculerTotalAMC(&f, &zout));
  }
  // Not subject to bloquant: this is where a refusal reaches the caller, with a status of 0.
  if (!fini) etape(usSTSA8_FormateDiagnostic(&f.Diagnostics, nullptr, &zout));
  if (!fini && f.bModeAutomatique && f.VersModule[0] != '\0') {
    vSTSSIzon_PositionnerDebutZone(&zout);
    uint8_t champs = 0;
    // Group 1450 was written earlier in this same call, so not finding it is an internal error,
    // not a fault of the input.
    if (!bSTSSIzon_AtteindreGroupe(&zout, 1450, &champs))
      etape(STSA8_ERR_INTERNE);
    else
      etape(usSTSA8_EncoderCrSI(usSTSSIzon_ModifierChamp(
          &zout, 2, reinterpret_cast<const uint8_t*>(f.VersModule), std::strlen(f.VersModule))));
  }
  // The last step that can fail. Its status goes directly into cr, as fini is not read again.
  if (!fini) cr = remettre_zone(&zout, ppvZDonneesSortie, piTailleDonneesSortie);
  // The invoice is released on success too, since the output zone is separate from it.
  if (facture) usSTSA8_LibererFacture(&f);
  // A failed call hands no zone over: the one it created is released here.
  if (cr != STSA8_OK && zout.buffer != nullptr) c.liberer_zone_mem(zout.buffer);
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR STSA8_Tarification cr=0x%04X", cr);
  STSA8_TRACE(1, "STSA8_Tarification << OUT cr=0x%04X NbAlloc=%" PRIu64 " NbAllocErr=%" PRIu64, cr,
              c.nb_alloc, c.nb_alloc_err);
  return cr;
}

// Follows the same first steps as usSTSA8_Tarification but prices no act: the answer is the list
// of formulas, or diagnostics alone. It writes no group 1450 and does not choose between card and
// table logic.
uint16_t usSTSA8_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                            int iTailleDonneesEntree, void** ppvZDonneesSortie,
                            int* piTailleDonneesSortie) {
  CadreModule& c = cadre();
  STSA8_TRACE(1, "STSA8_Assistance >> IN");
  STSA8_TRACE(2,
              "STSA8_Assistance MotifAppel=0x%02X PorteeAppel=0x%02X ZDonneesEntree=%p "
              "TailleDonneesEntree=0x%08X ZDonneesSortie=%p TailleDonneesSortie=%p NbAlloc=%" PRIu64
              " NbAllocErr=%" PRIu64,
              unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(usPorteeAppel),
              pvZDonneesEntree, unsigned(iTailleDonneesEntree), static_cast<void*>(ppvZDonneesSortie),
              static_cast<void*>(piTailleDonneesSortie), c.nb_alloc, c.nb_alloc_err);
  ContexteZone zin{}, zout{};
  FactureA8 f{};
  bool facture = false;
  uint16_t cr = controler_appel(pvZDonneesEntree, iTailleDonneesEntree, ppvZDonneesSortie,
                                piTailleDonneesSortie);
  // Only 'E' and 'P' are accepted. This is tested after the pointers, so a call wrong on both
  // counts reports the pointer or input fault.
  if (cr == STSA8_OK && cMotifAppel != 'E' && cMotifAppel != 'P') cr = STSA8_ERR_MOTIF;
  bool fini = cr != STSA8_OK;
  auto etape = [&](uint16_t r) {
    cr = r;
    fini = fini || cr != STSA8_OK;
    return !fini;
  };
  // The invoice is initialised only if the zones could be, so a failure here leaves nothing of it
  // to release.
  if (!fini && etape(usSTSA8_InitZones(pvZDonneesEntree, iTailleDonneesEntree, &zin, &zout))) {
    facture = true;
    usSTSA8_InitFacture(&f);
    etape(usSTSA8_AnalyserFacture(&f, &zin));
  }
  // If the analysis already blocked the invoice, the family stays undetermined and the next test
  // takes the branch without a family.
  if (!fini && !bloquant(f)) etape(usSTSA8_DeterminerFamillePS(&f));
  bool diagnostics_seuls = false;
  if (!fini && !f.FamillePS.bPresent) {
    etape(usSTSA8_VerifTiersPayant(&f));
    STSA8_TRACE(2, "%s", "Forçage du mode semi manuel"_w1252.c_str());
  } else if (!fini) {
    if (bloquant(f)) {
      diagnostics_seuls = true;
    } else {
      if (etape(usSTSA8_IdentifierRegime(&f)) && !bloquant(f)) {
        STSA8_TRACE(1, "Assistance tarification -> Verif tiers payant");
        // The tiers-payant check depends on the same six low bits as in the tariff computation.
        if (etape(usSTSA8_TesterCaractereTiersPayant(&f)) && (f.ucValeurActivation & 0x3F) == 0x20)
          etape(usSTSA8_VerifTiersPayant(&f));
      }
      // Checked again because the regime and tiers-payant steps can themselves block the invoice;
      // the working mode is then not determined.
      if (!fini && bloquant(f))
        diagnostics_seuls = true;
      else if (!fini)
        etape(usSTSA8_ModeFonctionnement(&f));
    }
  }
  if (!fini && !diagnostics_seuls && !bloquant(f)) {
    // With 'P' in automatic mode, diagnostic 0109 takes the place of the list. 'P' in semi-manual
    // mode and 'E' in either mode receive the formulas.
    if (cMotifAppel == 'P' && f.bModeAutomatique)
      etape(usSTSA8_SoumettreDiagnostic(&f.Diagnostics, "0109", ""));
    else
      etape(usSTSA8_RestituerListeFormule(&f, &zout));
  }
  // Diagnostics are written after the formulas, and the zone is handed over only if that
  // succeeded.
  if (!fini && etape(usSTSA8_FormateDiagnostic(&f.Diagnostics, nullptr, &zout)))
    cr = remettre_zone(&zout, ppvZDonneesSortie, piTailleDonneesSortie);
  if (facture) usSTSA8_LibererFacture(&f);
  // A failed call hands no zone over: the one it created is released here.
  if (cr != STSA8_OK && zout.buffer != nullptr) c.liberer_zone_mem(zout.buffer);
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR STSA8_Assistance cr=0x%04X", cr);
  STSA8_TRACE(1, "STSA8_Assistance << OUT : cr=0x%04X NbAlloc=%" PRIu64 " NbAllocErr=%" PRIu64, cr,
              c.nb_alloc, c.nb_alloc_err);
  return cr;
}

}  // namespace thelvane::tarif::familles
