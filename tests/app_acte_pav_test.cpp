// End to end, the insured's flat participation entered as an act line "PAV" after a consultation,
// on the complementary invoice's road of route_amc_test.h: the host drops the two acts, the
// per-act rules take the PAV code (the norm lists it for general practice), the invoice is made,
// the participation is taken from the consultation's statutory amount, and the company's
// complementary module, which never prices a PAV line, answers it with its own remark and a zero
// amount while it prices the consultation (from the card's zone or the host's formula, with or
// without the participation). Read in the front's answer (each act line's amount), the summary
// Facture.par, the module's trace, and the stored invoice's act records (their complementary
// amount, and their ciphered code and fee as the receiver deciphers them); a refused invoice in
// the host's answer and the error report Erreurs.par.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "route_amc_test.h"
#include "route_amc_traces_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

// The consultation of kConsultationAMC, of coefficient `coefficient` and fee `honoraires` (in
// euros), followed, the same day, by the PAV line (no fee of its own, coefficient 1).
std::string consultation_et_pav(const std::string& coefficient, const std::string& honoraires) {
  std::string flux = kConsultationAMC;
  const auto remplacer = [&flux](const std::string& de, const std::string& vers) {
    const auto p = flux.find(de);
    if (p == std::string::npos) ADD_FAILURE() << "no " << de << " in the consultation's flux";
    else flux.replace(p, de.size(), vers);
  };
  remplacer("Code=C\r\n", "Code=C+PAV\r\n");
  remplacer("Date=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n",
            "Date=12/06/26+12/06/26\r\nMontant_honoraires=" + honoraires + "+0\r\nCoefficient=" + coefficient +
                "+1\r\n");
  return flux;
}

// The tariff front's last answer as the trace window dumped it (after the last
// "ZUV_Tarification = " line): each act line's AMC amount (group 1610 field 15, "-" when
// absent), the AMC total (1910 field 6) and the diagnostics (3750 field 1); then the summary
// Facture.par as python3's profile reader sees it: [Prestation] Code and Montant_honoraires,
// [Tarification] Montant_remboursable_AMO, Total_AMO, Montant_remboursable_AMC, Total_AMC and
// Total_assure.
const char* const kLireReponse = R"(import configparser, re, sys
sortie = open(sys.argv[1], 'rb').read().decode('cp1252')
debut = sortie.rindex('ZUV_Tarification = ')
groupes, courant, vu = [], None, False
for l in sortie[debut:].splitlines()[1:]:
    m = re.match(r'Ident\. Structure = (\d+),', l)
    if m:
        courant, vu = (int(m.group(1)), {}), True
        groupes.append(courant)
        continue
    m = re.match(r'Champ (\d+), \(\d+\)\s+<(.*)>', l)
    if m and courant is not None:
        courant[1].setdefault(int(m.group(1)), m.group(2))
    elif l.strip() and vu:
        break
actes = [c.get(15, '-') for g, c in groupes if g == 1610]
total = [c.get(6, '-') for g, c in groupes if g == 1910]
diagnostics = [c.get(1, '-') for g, c in groupes if g == 3750]
print('answer=%s total=%s diagnostics=%s' % (','.join(actes), ','.join(total), ','.join(diagnostics)))
f = configparser.RawConfigParser(strict=False, interpolation=None)
f.optionxform = str
f.read_file(open(sys.argv[2], encoding='cp1252'))
t = f['Tarification']
print('summary codes=%s fees=%s AMO=%s/%s AMC=%s/%s patient=%s' % (
      f.get('Prestation', 'Code', fallback='-'), f.get('Prestation', 'Montant_honoraires', fallback='-'),
      t.get('Montant_remboursable_AMO'), t.get('Total_AMO'), t.get('Montant_remboursable_AMC'),
      t.get('Total_AMC'), t.get('Total_assure')))
)";

// A case: the card and the practitioner's convention routing its insurer (route_amc_test.h), the
// consultation's coefficient and fee, the host's [AMC] keys, then what is read: the host's
// answer, the front's answer and the summary (kLireReponse), the module's participation decision
// (tapa_lu), the stored act records' complementary amounts and their deciphered codes and fees;
// for a refused invoice, the host's answer and kLireRefus. `formules_verifiees` false switches
// the workstation's check of the host's formulas off.
struct CasActePAV {
  const char* nom;
  std::string carte;
  std::string aiguillage;
  std::string coefficient;
  std::string honoraires;
  std::string amc;
  std::string attendu;
  bool formules_verifiees = true;
};

// The error report Erreurs.par of a refused invoice as python3's profile reader sees it: the
// error's title and the warnings reported before it ("refused=<title>|<warnings>", "-" for none).
const char* const kLireRefus = R"(import configparser, sys
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read_file(open(sys.argv[1], encoding='cp1252'))
s = c['Signalements']
avertissements = [s.get('Message_%d' % i) for i in range(1, int(s.get('Nombre', '0')) + 1)
                  if s.get('Titre_%d' % i) == 'Avertissement']
sys.stdout.buffer.write(('refused=%s|%s\n' % (c.get('Erreur', 'Titre', fallback='-'),
                        ','.join(avertissements) or '-')).encode('utf-8'))
)";

class PosteActePAV : public PosteRouteAMCCas<CasActePAV> {
 protected:
  void avant_demarrage() override {
    PosteRouteAMCCas<CasActePAV>::avant_demarrage();
    if (HasFatalFailure()) return;
    // The tariff front's traces on: the module's formula computation is read in "traces/ZUV.log".
    activer_traces_zuv(dossier_);
    if (HasFatalFailure()) return;
    if (GetParam().formules_verifiees) return;
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    const auto p = profil.find("ZUV_lib=O\r\n");
    ASSERT_NE(p, std::string::npos);
    profil.insert(p, "Verif_formules_ZUV=N\r\n");
    thelvane::test::ecrire_fichier(ini, profil);
  }
  // The host reads both cards, drops the consultation and its PAV line and formats the invoice.
  std::string facturer_avec_pav() {
    return facturer_flux(dossier_, port_,
                         consultation_et_pav(GetParam().coefficient, GetParam().honoraires) + GetParam().amc);
  }
  // The front's answer and the summary, read by kLireReponse.
  std::string reponse_lue() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireReponse) + " " +
                              entre_apostrophes(dossier_.chemin("sortie.txt")) + " " +
                              entre_apostrophes(dossier_.chemin("Interf/Facture.par")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
  // The refused invoice's report, read by kLireRefus.
  std::string refus_lu() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireRefus) + " " +
                              entre_apostrophes(dossier_.chemin("Interf/Erreurs.par")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
  // The module's decision on the insured's participation for the consultation, in its trace: the
  // message after "usZUV4_DeterminerTAPA >> IN" and the first term of the formula
  // (DR - MRO - PA x TAPA), "tapa=none" when no formula asked for it.
  std::string tapa_lu() const {
    const std::string trace = thelvane::test::contenu_ou_vide(dossier_.chemin("traces/ZUV.log"));
    const auto ligne_apres = [&trace](const std::string& marque) -> std::string {
      const auto p = trace.find(marque);
      if (p == std::string::npos) return "-";
      const auto debut = trace.find('\n', p);
      if (debut == std::string::npos) return "-";
      const auto fin = trace.find('\n', debut + 1);
      const std::string l = trace.substr(debut + 1, fin == std::string::npos ? std::string::npos : fin - debut - 1);
      const auto m = l.find("] ");
      return m == std::string::npos ? l : l.substr(m + 2);
    };
    if (trace.find("usZUV4_DeterminerTAPA >> IN") == std::string::npos) return "tapa=none\n";
    const std::string terme = "RESULTAT DE  DR-MRO-(PA*TAPA) = ";
    const auto t = trace.find(terme);
    return "tapa=" + ligne_apres("usZUV4_DeterminerTAPA >> IN") + " first-term=" +
           (t == std::string::npos ? "-" : trace.substr(t + terme.size(), trace.find('\n', t) - t - terme.size())) +
           "\n";
  }
};

TEST_P(PosteActePAV, the_pav_line_is_entered_and_the_module_answers_its_own_rule) {
  const CasActePAV& c = GetParam();
  const std::string reponse = facturer_avec_pav();
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_EQ(sortie.find("pas r\xE9pertori\xE9"), std::string::npos);
  if (reponse.rfind("OK/A", 0) != 0) {
    EXPECT_EQ(reponse + refus_lu(), c.attendu);
    EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("FSE/File000000001.fse")));
    return;
  }
  EXPECT_EQ(reponse + reponse_lue() + tapa_lu() + actes_b2_lus(dossier_) + thelvane::test::actes_dechiffres(dossier_, "000000001"),
            c.attendu);
}

// The consultation of 50.00 (C, coefficient 2): 35.00 statutory before the participation,
// 17.00 once the PAV line has taken its 18.00 (Tarifs' PAV) from it. The PAV line has no fee and
// no tariff. The company module answers the PAV line with its remark 0524 and the amount 0, and
// prices the consultation from what the case gives it.
const std::string kFactureFaite = "OK/A_000000001\r\n.\r\n";
const std::string kResumePav = "summary codes=C+PAV fees=50.00+0.00 AMO=17.00+0.00/17.00 ";

INSTANTIATE_TEST_SUITE_P(
    Modules, PosteActePAV,
    ::testing::Values(
        // The card's zone (mapping version 1, formula 123: the lesser of DR - MRO capped at the
        // rate table's 5.00 and 10 % of the tariff): 5.00 for the consultation, 0 for the PAV
        // line; the rule's formula does not use the participation.
        CasActePAV{"company_card_zone", carte_zone_amc("4", "1! !3(  ![\"A ! /H"), "4", "2", "50", "",
                   kFactureFaite + "answer=500,0 total=500 diagnostics=140503,140524\n" + kResumePav +
                       "AMC=5.00+0.00/5.00 patient=28.00\ntapa=La formule n'utilise pas le TAPA first-term=3300\n"
                       "4A 00000500\n4A 00000000\nC 5000\nPAV 0\n"},
        // Semi-manual, the host giving formula 001 (100 % of the patient's part) for the
        // consultation alone: 50.00 - 17.00 = 33.00; the PAV line 0524 and 0.
        CasActePAV{"company_semi_manual", carte_societe("4"), "4", "2", "50", "[AMC]\r\nFormule_1=001$0\r\n",
                   kFactureFaite + "answer=3300,0 total=3300 diagnostics=140503,140524\n" + kResumePav +
                       "AMC=33.00+0.00/33.00 patient=0.00\ntapa=La formule n'utilise pas le TAPA first-term=3300\n"
                       "4A 00003300\n4A 00000000\nC 5000\nPAV 0\n"},
        // Formula 030 uses the participation (its TAPA fixed at 1): the act followed by the PAV
        // line is subject to it, and the first term takes the module's participation (250, its
        // table T14) off: 5000 - 1700 - 250 = 30.50 (ceiling 1000.00, 100 % of the expense).
        // The host gives a formula the company does not propose to the speciality, so the
        // workstation's formula check is off ([Paramètres] Verif_formules_ZUV=N).
        CasActePAV{"company_formula_with_participation", carte_societe("4"), "4", "2", "50",
                   "[AMC]\r\nFormule_1=030$2$1$100000$2$10000\r\n",
                   kFactureFaite + "answer=3050,0 total=3050 diagnostics=140503,140524\n" + kResumePav +
                       "AMC=30.50+0.00/30.50 patient=2.50\ntapa=Formule utilisant le TAPA et prestation soumise a "
                       "Participation Assure first-term=3050\n4A 00003050\n4A 00000000\nC 5000\nPAV 0\n",
                   false},
        // A formula for the whole invoice (Formule_0) is checked for each act line: the module
        // proposes no formula for the PAV line (0524), so the workstation refuses it there (act
        // 2) and no invoice is made. A host gives the formula of the act the PAV follows.
        CasActePAV{"company_invoice_formula_refused_on_the_pav_line", carte_societe("4"), "4", "2", "50",
                   "[AMC]\r\nFormule_0=001$0\r\n",
                   "OK/EFormule AMC sp\xE9" "cifi\xE9" "e incorrecte, inutile ou non reconnue parmi les formules "
                   "autoris\xE9" "es\nCette formule est effac\xE9" "e. Utiliser l'Assistance AMC pour analyser la "
                   "situation et \xE9ventuellement s\xE9lectionner une autre formule [2]\r\n.\r\n"
                   "refused=V\u00e9rification des formules AMC|-\n"},
        // A consultation of 25.00 whose statutory 17.50 the participation takes whole (never
        // below 0): the statutory amounts' check then finds the act lines' sum (0) below the
        // invoice's statutory total (still 17.50) and refuses the invoice.
        CasActePAV{"participation_taking_the_whole_statutory_part", carte_zone_amc("4", "1! !3(  ![\"A ! /H"), "4",
                   "1", "25", "",
                   "OK/ETarification abandonn\xE9" "e - montants incorrects\r\n.\r\n"
                   "refused=Erreur de tarification AMO|Total AMO incoh\u00e9rent avec le reste des montants\n"}),
    [](const ::testing::TestParamInfo<CasActePAV>& i) { return std::string(i.param.nom); });

}  // namespace
