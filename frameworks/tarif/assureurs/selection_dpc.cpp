// The applicable DPC of one act: the elementary DPCs of T2 matched on the act's definition
// criteria, a second pass on their exclusions, the composed DPCs of T3 that contain them, the
// DPCs the card or the contract types grant (the invoice's rule list), the application
// conditions, then the tie-breaks: definition-criteria priority (T6), action-criterion priority
// (T9, by the formula's type), the lowest AMC amount, and the first entry left. Each stage is
// traced so that a choice can be followed.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

namespace {

// One candidate of the selection. daf stays null through stages 2 to 4; stage 5 replaces the list
// with entries that point into the caller's rule list, and the later stages dereference it without
// a test. The pointer is borrowed, never freed here.
struct Eligible {
  uint16_t dpc;
  uint8_t priorite;
  DAF4* daf;
};

// Each item is written with its leading comma and the first character is then dropped: 12 and 7
// give ",12,7", returned as "12,7". A format passed in must therefore also start with a
// one-character separator.
std::string liste(const std::vector<Eligible>& l, const char* format = ",%u") {
  std::string s;
  char item[16];
  for (const auto& e : l) {
    std::snprintf(item, sizeof item, format, unsigned(e.dpc));
    s += item;
  }
  return s.empty() ? s : s.substr(1);
}

// Tested again at the entry of each stage, because a called routine can return ZUV4_OK and still
// have raised a blocking diagnostic on the invoice or the act.
bool bloque(const Facture4* f, const Acte4* a) {
  return f->Diagnostics.bBloquant || a->Diagnostics.bBloquant || f->bZCCIllisible;
}

// A T2 value of criterion k, normalised with the criterion's type; false when unreadable.
bool valeur_t2(TableOuverte* t2, unsigned colonne, char type, std::string* v) {
  char texte[TAILLE_VALEUR_CRITERE + 1];
  // The range test comes before the cast: column 256 would otherwise wrap to 0 and read another
  // column.
  if (colonne > 255 || !bZUV4_LireTexte(t2, uint8_t(colonne), texte, TAILLE_VALEUR_CRITERE))
    return false;
  const std::size_t n = suppression_donnees_superflues(texte, std::strlen(texte), type);
  v->assign(texte, n);
  return true;
}

// Applies to the act's value the same clean-up as valeur_t2 applies to the table's, so that the
// two can be compared with plain string equality. Text longer than TAILLE_VALEUR_CRITERE is cut.
std::string normaliser(const char* valeur, char type) {
  char texte[TAILLE_VALEUR_CRITERE + 1];
  std::snprintf(texte, sizeof texte, "%s", valeur);
  return std::string(texte, suppression_donnees_superflues(texte, std::strlen(texte), type));
}

// An empty value or one starting with '*' accepts everything, so it says nothing about how
// specific a row is and must not earn a priority.
bool discriminant(const std::string& s) { return !s.empty() && s[0] != '*'; }

// Adds a DPC to the eligible list: past its capacity the DPC is dropped, with a trace.
void ajouter(std::vector<Eligible>* l, Eligible e) {
  if (l->size() >= NB_MAX_DPC_ELIGIBLES) {
    ZUV4_TRACE(3, "Liste des DPC \xe9ligibles pleine : DPC %u ignor\xe9", unsigned(e.dpc));
    return;
  }
  l->push_back(e);
}

// Column 1 of T6 holds the criterion number, counted from 1, and column 2 its priority. On false,
// *p is left untouched and the criterion adds nothing to the row's priority.
bool t6_priorite(TableOuverte* t6, unsigned k, uint8_t* p) {
  int64_t v = 0;
  if (!bZUV4_RechercherEntier(t6, 1, k, false) || !bZUV4_LireEntier(t6, 2, &v)) return false;
  *p = uint8_t(v);
  return true;
}

// Runs the stages over one list, l, which each stage narrows or extends. A stage starts only while
// cr is ZUV4_OK and nothing blocks, so an error or a blocking diagnostic falls through to the end
// without a choice. *trouve becomes 1 only in stage 10; a plain miss leaves it as the caller set
// it.
uint16_t rechercher_dpc(Facture4* f, Acte4* a, DAF4* dafs, uint8_t* trouve, DAF4* choisi,
                        ContexteZone* zin, uint8_t mapping_carte) {
  const unsigned N = usNbMaxCritDef;
  // The trailing () zeroes the slots, so a criterion that the initialisation leaves alone reads as
  // an empty string. v keeps the normalised copies, with criterion k at index k - 1.
  std::unique_ptr<char[][TAILLE_VALEUR_CRITERE + 1]> valeurs(new char[N + 1][TAILLE_VALEUR_CRITERE + 1]());
  std::vector<char> types(N, ' ');
  std::vector<std::string> v(N);
  std::vector<Eligible> l;
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T1A, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T4, 0);
  if (cr == ZUV4_OK && !bloque(f, a) && N > 0) {
    cr = usZUV4_InitCriteresDefinition(valeurs.get(), types.data(), f, a, zin);
    for (unsigned k = 0; k < N; ++k) v[k] = normaliser(valeurs[k], types[k]);
  }

  // Stage 2: elementary DPCs.
  if (cr == ZUV4_OK && !bloque(f, a)) {
    ZUV4_TRACE(2, "Recherche dans table des DPC \xe9l\xe9mentaires");
    cr = usZUV4_OuvrirTableFacture(f, T2, 0);
    if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T6, 0);
    TableOuverte* t2 = f->Tables[T2];
    TableOuverte* t6 = f->Tables[T6];
    // The status is tested before the first read, so a table that failed to open is not walked.
    // The argument 1 goes to the first row and 0 to the next; a continue in the body still
    // advances.
    for (bool r = cr == ZUV4_OK && bSTSSIpkg_AtteindreLigne(t2, 1, nullptr, nullptr); r;
         r = bSTSSIpkg_AtteindreLigne(t2, 0, nullptr, nullptr)) {
      int64_t dpc = 0;
      if (!bZUV4_LireEntier(t2, 1, &dpc)) continue;
      uint8_t priorite = 0;
      char item[128];
      std::snprintf(item, sizeof item, "DPCe %u", unsigned(dpc));
      std::string ligne = item;
      bool tous = true;
      // With N criteria, the definition values sit in columns 3 to 2 + N and the exclusions in the
      // N columns after them. For N = 10, criterion 1 reads columns 3 and 13, and criterion 10
      // reads columns 12 and 22.
      for (unsigned k = 1; k <= N && tous; ++k) {
        std::string D, E;
        const bool d_lu = valeur_t2(t2, 2 + k, types[k - 1], &D);
        const bool e_lu = valeur_t2(t2, 2 + N + k, types[k - 1], &E);
        const std::string& V = v[k - 1];
        // A definition value that cannot be read (one too long for its slot) is no wildcard:
        // it matches no act.
        const bool ok = e_lu && d_lu && V != E && (D.empty() || D[0] == '*' || D == V);
        std::snprintf(item, sizeof item, " - Crit %u%s (Val=\"%s\",Def=\"%s\",Exc=\"%s\")", k,
                      ok ? "OK" : "KO", V.c_str(), D.c_str(), E.c_str());
        ligne += item;
        if (!ok) {
          tous = false;
          break;
        }
        uint8_t p = 0;
        // The row takes the highest priority among its discriminating criteria, not their sum:
        // criteria of priority 3 and 7 give 7. A value in either the definition or the exclusion
        // is enough to count.
        if ((discriminant(D) || discriminant(E)) && t6_priorite(t6, k, &p) && p > priorite) priorite = p;
      }
      ZUV4_TRACE(2, "- %s", ligne.c_str());
      if (tous) {
        // Rows are judged one by one, so a DPC with two matching rows enters the list twice,
        // perhaps with different priorities. Stage 5 merges these duplicates.
        ajouter(&l, Eligible{uint16_t(dpc), priorite, nullptr});
        ZUV4_TRACE(2, "     => Priorit\xe9 des crit\xe8res de d\xe9" "finition = %u", unsigned(priorite));
      }
    }

    // Stage 3: every row of a kept DPC passes its exclusions.
    ZUV4_TRACE(2, "2nde recherche dans table des DPC \xe9l\xe9mentaires");
    std::vector<Eligible> gardes;
    for (const auto& e : l) {
      bool garde = true;
      // The flag false finds the first row of this DPC and true the following one. Stage 2 kept
      // the DPC on one matching row; here a single row whose exclusion equals the act's value is
      // enough to discard it.
      for (bool r = bZUV4_RechercherEntier(t2, 1, e.dpc, false); r && garde;
           r = bZUV4_RechercherEntier(t2, 1, e.dpc, true)) {
        char item[128];
        std::snprintf(item, sizeof item, "DPCe %u", unsigned(e.dpc));
        std::string ligne = item;
        for (unsigned k = 1; k <= N; ++k) {
          std::string E;
          const std::string& V = v[k - 1];
          // An exclusion that cannot be read excludes nothing here, whereas in stage 2 it makes
          // the row fail.
          const bool ok = !valeur_t2(t2, 2 + N + k, types[k - 1], &E) || V != E;
          std::snprintf(item, sizeof item, " - Crit %u%s (Val=\"%s\",Exc=\"%s\")", k, ok ? "OK" : "KO",
                        V.c_str(), E.c_str());
          ligne += item;
          if (!ok) {
            garde = false;
            break;
          }
        }
        ZUV4_TRACE(2, "%s", ligne.c_str());
      }
      if (garde) {
        gardes.push_back(e);
        ZUV4_TRACE(2, "     => Priorit\xe9 des crit\xe8res de d\xe9" "finition = %u", unsigned(e.priorite));
      }
    }
    l = gardes;
  }

  // Stage 4: composed DPCs.
  if (cr == ZUV4_OK && !bloque(f, a)) {
    ZUV4_TRACE(2, "%s", "Recherche dans table des DPC composés les DPCc contenant les DPCE trouvés"_w1252.c_str());
    cr = usZUV4_OuvrirTableFacture(f, T3, 0);
    TableOuverte* t3 = f->Tables[T3];
    // Freezes the count of elementary entries before composed ones are appended behind them, so a
    // composed DPC can only be reached through an elementary one, never through another composed
    // one.
    const std::size_t elementaires = l.size();
    std::string ligne, oks;
    bool ouvert = false;
    int64_t precedent = -1;
    // Writes the trace line of the composed DPC just finished. It runs when the number changes,
    // and once more after the loop, without which the last group would go untraced.
    const auto fermer = [&] {
      if (ouvert) ZUV4_TRACE(2, "- %s%s", ligne.c_str(), oks.empty() ? "] - KO" : ("]" + oks).c_str());
    };
    for (bool r = cr == ZUV4_OK && bSTSSIpkg_AtteindreLigne(t3, 1, nullptr, nullptr); r;
         r = bSTSSIpkg_AtteindreLigne(t3, 0, nullptr, nullptr)) {
      int64_t compose = 0, elementaire = 0;
      if (!bZUV4_LireEntier(t3, 1, &compose) || !bZUV4_LireEntier(t3, 2, &elementaire)) continue;
      char item[64];
      // Grouping serves the trace only and relies on neighbouring rows. If a composed number came
      // back later it would open a second trace line, but the search further down would still find
      // its single entry in l.
      if (compose != precedent) {
        fermer();
        std::snprintf(item, sizeof item, "DPCc %u [", unsigned(compose));
        ligne = item;
        oks.clear();
        ouvert = true;
        precedent = compose;
        std::snprintf(item, sizeof item, "%u", unsigned(elementaire));
      } else {
        std::snprintf(item, sizeof item, ",%u", unsigned(elementaire));
      }
      ligne += item;
      const Eligible* e = nullptr;
      for (std::size_t i = 0; i < elementaires && e == nullptr; ++i)
        if (l[i].dpc == elementaire) e = &l[i];
      // One contained elementary DPC is enough: composed 900 made of 12 and 15 becomes eligible
      // when only 12 was found.
      if (e == nullptr) continue;
      std::snprintf(item, sizeof item, " - OK (%u)", unsigned(elementaire));
      oks += item;
      // Copied now because ajouter may make the vector move its storage, after which e would
      // dangle.
      const uint8_t p = e->priorite;
      Eligible* c = nullptr;
      for (auto& x : l)
        if (x.dpc == compose) {
          c = &x;
          break;
        }
      if (c != nullptr) {
        // A composed DPC takes the highest priority among its eligible parts: reached through 12
        // at priority 3, then through 15 at priority 5, it ends at 5.
        if (p > c->priorite) c->priorite = p;
      } else {
        ajouter(&l, Eligible{uint16_t(compose), p, nullptr});
      }
    }
    fermer();
    if (l.empty()) {
      ZUV4_TRACE(2, "%s", "Il n'y a pas de DPC éligible après recherche des DPCe et des DPCc."_w1252.c_str());
    } else {
      ZUV4_TRACE(2, "%s[%s]", "Liste des DPC éligibles après recherche des DPCe et des DPCc: "_w1252.c_str(),
                 liste(l, ",%4u").c_str());
      std::string p;
      char item[16];
      for (const auto& e : l) {
        std::snprintf(item, sizeof item, ",%4u", unsigned(e.priorite));
        p += item;
      }
      ZUV4_TRACE(2, "%s[%s]", "Priorité respective des critères de définition:               "_w1252.c_str(),
                 p.substr(1).c_str());
    }
  }

  // Stage 5: the DPCs granted by the card or the contract types.
  if (cr == ZUV4_OK && !bloque(f, a) && !l.empty()) {
    ZUV4_TRACE(2, "%s", "Comparaison des DPC trouvés avec ceux trouvés en zone RUF ou issus des contrats type"_w1252.c_str());
    // Merges the duplicates while keeping the place of the first occurrence. The order matters,
    // since the last tie-break takes the first entry left.
    std::vector<Eligible> uniques;
    for (const auto& e : l) {
      Eligible* u = nullptr;
      for (auto& x : uniques)
        if (x.dpc == e.dpc) u = &x;
      if (u == nullptr) {
        uniques.push_back(e);
        continue;
      }
      if (e.priorite > u->priorite) u->priorite = e.priorite;
      ZUV4_TRACE(2, "%s%u. %s%u", "- Elimination d'un doublon du DPC ", unsigned(e.dpc),
                 "Priorité max conservée = "_w1252.c_str(), unsigned(u->priorite));
    }
    std::vector<Eligible> avec_daf;
    for (const auto& e : uniques) {
      unsigned n = 0;
      // Each rule of the caller's list for this DPC gives its own entry. A DPC granted by two
      // rules thus appears twice from here on, told apart by daf, and must not be merged again.
      for (DAF4* d = dafs; d != nullptr; d = d->Suivant)
        if (d->IdDPC == e.dpc) {
          ajouter(&avec_daf, Eligible{e.dpc, e.priorite, d});
          ++n;
        }
      if (n > 0)
        ZUV4_TRACE(2, "- DPC %u => %u DAF retenu ", unsigned(e.dpc), n);
      else
        ZUV4_TRACE(2, "- DPC %u => Pas de DAF", unsigned(e.dpc));
    }
    l = avec_daf;
    if (l.empty())
      ZUV4_TRACE(2, "%s", "Il n'y a pas de DPC identiques à ceux issus de la zone RUF ou issus des contrats type."_w1252.c_str());
    else
      ZUV4_TRACE(2, "%s[%s]", "Liste des DPC éligibles après comparaison avec la zone RUF ou les contrats type : "_w1252.c_str(),
                 liste(l).c_str());
  } else if (cr == ZUV4_OK) {
    // Covers both a blocked act and an empty list: candidates that were not compared with the
    // granted rules have no daf and must not go further.
    l.clear();
  }

  // Stage 6: application conditions.
  if (cr == ZUV4_OK && !bloque(f, a) && !l.empty()) {
    // The V0 count applies only when the caller asks for the card mapping and the card's version
    // is '0'; every other case uses the V1 count.
    const uint16_t M = (mapping_carte && f->ZCC.cVersion == '0') ? usNbMaxCritApplMapV0 : usNbMaxCritApplMapV1;
    std::vector<uint8_t> app(M + 1u, 0);
    cr = usZUV4_InitCriteresApplication(app.data(), f, a, zin, M);
    std::vector<Eligible> gardes;
    for (unsigned i = 0; i < l.size() && cr == ZUV4_OK && !bloque(f, a); ++i) {
      const DAF4* d = l[i].daf;
      std::string items;
      bool rejete = false, alternative = false;
      char item[32];
      for (unsigned j = 1; j <= M && !rejete; ++j) {
        const bool dans = j <= d->NbConditions;
        // Conditions holds pairs of value and indicator: criterion 3 is at indexes 4 and 5. Past
        // NbConditions both read as 0, so a short rule leaves the remaining criteria without
        // effect.
        const unsigned val = dans ? d->Conditions[2 * (j - 1)] : 0;
        const unsigned ind = dans ? d->Conditions[2 * (j - 1) + 1] : 0;
        const unsigned acte = app[j - 1];
        // Criteria 2 to 5 are alternatives: a miss on one does not reject the rule, but at least
        // one must have indicator, value and act all at 1. Any other criterion with indicator 1
        // must equal the act's value, and the first mismatch ends the test.
        if (j >= 2 && j <= 5) {
          const bool ok = ind == 1 && val == 1 && acte == 1;
          alternative = alternative || ok;
          std::snprintf(item, sizeof item, ",(%u:'%u'-%s)", j, val, ok ? "OK" : "NOK");
        } else if (ind == 1) {
          const bool ok = val == acte;
          rejete = !ok;
          std::snprintf(item, sizeof item, ",(%u:'%u'-%s)", j, val, ok ? "OK" : "KO");
        } else {
          std::snprintf(item, sizeof item, ",(%u:X)", j);
        }
        items += item;
      }
      // Both halves are needed: a rule that meets all its mandatory criteria is still dropped when
      // none of criteria 2 to 5 is satisfied.
      const bool ok = !rejete && alternative;
      ZUV4_TRACE(2, "DPC %u [%s]=>%s", unsigned(l[i].dpc), items.empty() ? "" : items.c_str() + 1, ok ? "OK" : "KO");
      if (ok) gardes.push_back(l[i]);
    }
    l = gardes;
    if (cr == ZUV4_OK && !bloque(f, a)) {
      if (l.empty())
        ZUV4_TRACE(2, "%s", "Il n'y a pas de DPC éligible après utilisation des critères d'application."_w1252.c_str());
      else
        ZUV4_TRACE(2, "%s[%s]", "Liste des DPC applicables après utilisation des critères d'application : "_w1252.c_str(),
                   liste(l).c_str());
    }
  }

  // Stage 7: definition-criteria priority.
  if (cr == ZUV4_OK && !bloque(f, a) && l.size() >= 2) {
    ZUV4_TRACE(2, "%s", "Il reste plusieurs DPC applicables. Utilisation des critères de définition."_w1252.c_str());
    uint8_t max = 0;
    for (const auto& e : l) {
      ZUV4_TRACE(2, "- DPC (e ou c) %u - %s%u", unsigned(e.dpc), "Priorité = "_w1252.c_str(), unsigned(e.priorite));
      if (e.priorite > max) max = e.priorite;
    }
    // Keeps every entry at the maximum, in the same order: priorities 3, 7 and 7 leave two entries
    // for the next stage.
    std::erase_if(l, [&](const Eligible& e) { return e.priorite != max; });
    ZUV4_TRACE(2, "%s[%s]", "Liste des DPC applicables après utilisation des critères de définition : "_w1252.c_str(),
               liste(l).c_str());
  }

  // Stage 8: action-criterion priority, by the type of the rule's formula.
  if (cr == ZUV4_OK && !bloque(f, a) && l.size() >= 2) {
    cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
    if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T9, 0);
    ZUV4_TRACE(2, "%s", "Il reste plusieurs DPC applicables. Utilisation du critère d'action."_w1252.c_str());
    // A failed lookup does not stop the loop: the other candidates are still rated and traced,
    // then the call ends with ZUV4_ERR_INTERNE rather than choosing from an incomplete comparison.
    bool manque = false;
    std::vector<std::pair<Eligible, int>> notes;
    int max = -1;
    for (const auto& e : l) {
      if (cr != ZUV4_OK) break;
      const char* numero = e.daf->DescFormule != nullptr ? e.daf->DescFormule->NumFormule : "";
      int64_t drapeaux = 0, p = 0;
      if (!bZUV4_RechercherTexte(f->Tables[T7A], 1, numero, std::strlen(numero), false) ||
          !bZUV4_LireEntier(f->Tables[T7A], 15, &drapeaux)) {
        manque = true;
        continue;
      }
      // Bit 0 of column 15 of T7A gives the formula's type, and the letter is the key of T9: a
      // flag value of 3 looks up 'P', a value of 2 looks up 'C'.
      const char lettre = (drapeaux & 1) ? 'P' : 'C';
      if (!bZUV4_RechercherTexte(f->Tables[T9], 1, &lettre, 1, false) || !bZUV4_LireEntier(f->Tables[T9], 2, &p)) {
        manque = true;
        continue;
      }
      ZUV4_TRACE(2, "- DPC %u - %s%u (formule=%s)", unsigned(e.dpc), "Priorité critère action = "_w1252.c_str(),
                 unsigned(p), numero);
      notes.emplace_back(e, int(p));
      if (p > max) max = int(p);
    }
    // Rebuilt from the rated entries only. If a table failed to open, notes is empty and so is the
    // list.
    l.clear();
    for (const auto& [e, p] : notes)
      if (p == max) l.push_back(e);
    if (l.empty())
      ZUV4_TRACE(2, "%s", "Il n'y a pas de DPC applicable après utilisation du critère d'action."_w1252.c_str());
    else
      ZUV4_TRACE(2, "%s[%s]", "Liste des DPC applicables après utilisation du critère d'action : "_w1252.c_str(),
                 liste(l).c_str());
    if (cr == ZUV4_OK && manque) cr = ZUV4_ERR_INTERNE;
  }

  // Stage 9: the lowest AMC amount.
  if (cr == ZUV4_OK && !bloque(f, a) && l.size() >= 2) {
    ZUV4_TRACE(2, "%s", "Il reste plusieurs DPC applicables. Utilisation du montant AMC le plus faible."_w1252.c_str());
    std::vector<Eligible> gardes;
    int64_t minimum = 0;
    bool premier = true;
    for (const auto& e : l) {
      // Each candidate is priced on a fresh formula, so no parameter of the previous rule carries
      // over. Stage 9 relies on T7A opened in stage 8, which has always run when two entries are
      // still left.
      Formule4 formule;
      usZUV4_InitFormule(&formule, &f->Tables[T7A]);
      // Copies only parameters that are present, leaving what usZUV4_InitFormule set in place for
      // the others.
      const auto copier = [](ParametreL* d, const ParametreL& s) {
        if (s.bPresent) *d = s;
      };
      copier(&formule.DR, a->DR);
      copier(&formule.TR, a->TR);
      copier(&formule.MRO, a->MRO);
      copier(&formule.TC, a->TC);
      copier(&formule.MTM, a->MTM);
      copier(&formule.DNR, a->DNR);
      copier(&formule.PMSS, f->PMSS);
      copier(&formule.PA, f->PA);
      // The act's own PA replaces the invoice's only when it is present and not zero.
      if (a->PAActe.bPresent && a->PAActe.Valeur != 0) formule.PA = a->PAActe;
      if (f->TPS.bPresent) formule.TPS = f->TPS;
      const DescFormule4* d = e.daf->DescFormule;
      std::snprintf(formule.NumFormule, sizeof formule.NumFormule, "%s", d->NumFormule);
      for (int k = 0; k < NB_PARAMETRES_FORMULE; ++k)
        if (d->Parametres[k].Numero != 0) formule.Parametres[k] = ParametreL{1, d->Parametres[k].Valeur};
      int64_t drapeaux = 0;
      // Parameters supplied with the act replace the rule's, one by one, only when the rule's
      // formula has bit 0 set in T7A. This must follow the loop that loads the rule's values, or
      // they would overwrite the act's.
      if (a->bFormuleFournie &&
          bZUV4_RechercherTexte(f->Tables[T7A], 1, d->NumFormule, std::strlen(d->NumFormule), false) &&
          bZUV4_LireEntier(f->Tables[T7A], 15, &drapeaux) && (drapeaux & 1))
        for (int k = 0; k < NB_PARAMETRES_FORMULE; ++k)
          if (a->Formule.Parametres[k].bPresent) formule.Parametres[k] = a->Formule.Parametres[k];
      uint8_t pmss = 0;
      cr = usZUV4_ControleCoherenceFormule(&formule, &a->Diagnostics, &pmss, 1);
      if (cr == ZUV4_OK) cr = usZUV4_DeterminerTAPA(&formule, a);
      int64_t montant = 0;
      if (cr == ZUV4_OK && !a->Diagnostics.bBloquant)
        cr = usZUV4_CalculFormule(&a->Diagnostics, &formule, &montant);
      // The checks write into the act's own diagnostics, so a blocking one raised by any candidate
      // ends the comparison and, below, empties the list even if an earlier candidate was priced.
      if (cr != ZUV4_OK || a->Diagnostics.bBloquant) break;
      // A lower amount restarts the list and an equal one joins it: amounts 1200, 900 and 900 keep
      // the second and third entries.
      if (premier || montant < minimum) {
        gardes.clear();
        minimum = montant;
        premier = false;
      }
      if (montant == minimum) gardes.push_back(e);
    }
    l = gardes;
    if (a->Diagnostics.bBloquant) {
      ZUV4_TRACE(2, "%s", "Diagnostic bloquant sur l'acte lors de l'utilisation du montant AMC le plus faible : pas de DPC applicable"_w1252.c_str());
      l.clear();
    } else if (cr == ZUV4_OK && l.empty()) {
      ZUV4_TRACE(2, "%s", "Il n'y a pas de DPC applicable après utilisation du montant AMC le plus faible."_w1252.c_str());
    } else if (cr == ZUV4_OK) {
      ZUV4_TRACE(2, "%s[%s]", "Liste des DPC applicables après utilisation du montant AMC le plus faible : "_w1252.c_str(),
                 liste(l).c_str());
    }
  }

  // Stage 10: the choice.
  if (cr == ZUV4_OK && !bloque(f, a) && !l.empty()) {
    if (l.size() > 1) ZUV4_TRACE(2, "Il reste plusieurs DPC applicable. On ne garde que le premier.");
    bool dans = false;
    // Checks by address that the chosen rule still belongs to the caller's list before copying it;
    // otherwise the call ends with an internal error.
    for (DAF4* d = dafs; d != nullptr && !dans; d = d->Suivant) dans = d == l[0].daf;
    if (!dans) {
      cr = ZUV4_ERR_INTERNE;
    } else {
      *choisi = *l[0].daf;
      // Cuts the copy off from the list, so that the caller receives one rule and not the chain
      // behind it.
      choisi->Suivant = nullptr;
      *trouve = 1;
    }
  }
  if (f->Diagnostics.bBloquant) *trouve = 0;
  return usZUV4_TranscrireCRSI(cr);
}

}  // namespace

// The selection's working data lives in the standard containers: running out of memory there
// ends the call with the module's memory status and nothing found, never an exception leaving
// the module.
uint16_t usZUV4_RechercheDPCApplicable(Facture4* f, Acte4* a, DAF4* dafs, TableOuverte**,
                                       uint8_t* trouve, DAF4* choisi, ContexteZone* zin,
                                       uint8_t mapping_carte) {
  ZUV4_TRACE(1, "usZUV4_RechercheDPCApplicable >> IN ");
  uint16_t cr;
  try {
    // The unnamed TableOuverte** parameter plays no part: the tables are reached through
    // f->Tables.
    cr = rechercher_dpc(f, a, dafs, trouve, choisi, zin, mapping_carte);
  } catch (const std::bad_alloc&) {
    *trouve = 0;
    cr = ZUV4_ERR_MEMOIRE;
  }
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_RechercheDPCApplicable cr=0x%04X", cr);
  ZUV4_TRACE(1, "usZUV4_RechercheDPCApplicable << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
