#pragma once
// Test support: the complementary part of an invoice on the invoice's road. The headless application
// with its TCP command server and the built kobosx, the professional's CPS card in the reader
// LECT1, the patient card read from its recorded case, the act-coding framework on its test norm,
// and the built tariff front tarifosx with its five modules on the test norm's packages: the
// front's package of the workstation's requests (zuv/poste/tablesi.zuv, whose TCHPZIN describes
// the groups the application sends, with the invoice zone's own field counts) and the modules'
// own. The complementary part the front's module answers is the one the invoice's summary holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace thelvane::test::amc {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;


const std::string kFin = "\r\n.\r\n";

// The insured person of the covered card (a test card, as the CPS card is one) whose
// complementary coverage is C2S managed by a complementary organism (112.3 '1'): a mutual
// (group 107, the coordinated third-party number 99999997, guarantees open, treatment indicator
// 02) covered through 2026 (group 108). The complementary-insurer determination makes of it the
// C2S case (1321.1 "89", 1321.2 "         M") with no member number on the card: 1321.3 is
// eight blanks, as the invoice carries it; the request then goes to the universal-coverage
// module (3700.1 "1").
inline std::string carte_c2s() {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "107|99999997|O|02|||\n108|20260101|20261231\n112|||1|||\n";
}

// One consultation on 12 June under the attending doctor's pathway, its quality, insurance and
// coefficient rules forced, prescribed on 10 June; complementary billing chosen, both parts in
// third-party payment.
const std::string kConsultationAMC =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
    "Date=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n"
    "[Remboursement]\r\nAMC=O\r\nTP_AMO=O\r\nTP_AMC=O\r\n";

// The workstation of the real invoice road (CPS card in LECT1, recorded patient card of
// carte_c2s()) with the tariff front switched on: the front and its five modules beside the
// other frameworks in "lib", the packages and their signed scripts in the tables folder that
// korum.ini names for the front.
class PosteRouteAMC : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte = carte_c2s();
    return r;
  }

  void avant_demarrage() override {
    const std::string sortie = thelvane::test::dossier_sortie(), lib = dossier_.chemin("lib");
    for (const char* nom : {"tarifosx", "tarifuosx", "tarif4osx", "tarifmosx", "tarif8osx", "tarifrosx"})
      fs::create_directory_symlink(sortie + "/lib/" + nom + ".framework", lib + "/" + nom + ".framework");
    const std::string fixtures = thelvane::test::dossier_fixtures() + "/";
    for (const auto& [source, nom] : thelvane::test::paquets_tarif_zuv())
      thelvane::test::ecrire_fichier(dossier_.chemin("Tables/" + nom), lire_fichier(fixtures + source));
    const std::string korum = dossier_.chemin("korum.ini");
    thelvane::test::ecrire_fichier(
        korum, lire_fichier(korum) + "[zuv]\r\nrepertoiretable=" + dossier_.chemin("Tables") + "\r\n");
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    const auto p = profil.find("ZUV_lib=N\r\n");
    ASSERT_NE(p, std::string::npos);
    profil.replace(p, 11, "ZUV_lib=O\r\n");
    thelvane::test::ecrire_fichier(ini, profil);
  }
};

// The answer of the tariff front as the trace window dumped it after "ZUV_Tarification = 0" in
// the program's output, read by python3: the act line's AMC amount (1610 field 15) and the AMC
// total (1910 field 6), in hundredths; then the summary Facture.par as python3's own profile
// reader sees it: [Tarification] Montant_remboursable_AMC, Total_AMC and Total_assure, in euros.
// Prints "answer=<act>/<total> summary=<act>/<total>/<patient's part>".
const char* const kComparer = R"(import configparser, re, sys
sortie = open(sys.argv[1], 'rb').read().decode('cp1252')
debut = sortie.index('ZUV_Tarification = 0 ')
groupe, reponse = None, {}
for l in sortie[debut:].splitlines()[1:]:
    m = re.match(r'Ident\. Structure = (\d+),', l)
    if m:
        groupe = int(m.group(1))
        continue
    m = re.match(r'Champ (\d+), \(\d+\)\s+<(.*)>', l)
    if m and groupe is not None:
        reponse.setdefault((groupe, int(m.group(1))), m.group(2))
    elif l.strip() and not m:
        if reponse:
            break
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read_file(open(sys.argv[2], encoding='cp1252'))
t = c['Tarification']
print('answer=%s/%s summary=%s/%s/%s' % (reponse.get((1610, 15)), reponse.get((1910, 6)),
      t.get('Montant_remboursable_AMC'), t.get('Total_AMC'), t.get('Total_assure')))
)";

// The insured person of the covered card whose complementary insurer is routed by the tariff
// front to one of its modules: a mutual (group 107, number `mutuelle`, guarantees open, treatment
// indicator 02, covered through 2026) whose routing character (107.6) is `aiguillage`, with no C2S.
inline std::string carte_routee(const std::string& aiguillage, const std::string& mutuelle = "12345678") {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "107|" + mutuelle + "|O|02|20260101|20261231|" + aiguillage + "\n108|20260101|20261231\n";
}

// The insured person of the covered card whose complementary insurer is an insurance company or
// a provident institution: group 109 (number 1234567890, contract, treatment indicator 21: third-party payment and DRE allowed) whose
// routing character (109.10) is `aiguillage`.
inline std::string carte_societe(const std::string& aiguillage) {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "109|1234567890|ASSUREUR|CONTRAT|21||||||" + aiguillage + "||\n";
}

// The insured person of the covered card whose complementary insurer is an insurance company or
// a provident institution (group 109, number `numero`, treatment indicator 21, routing character
// `aiguillage` in 109.10) and whose card carries its complementary coverage zone `zone` (group
// 111, one field): the companies' rules or contract types, or the provident guarantees. The
// provident institution reads the kind of the contract's services (109.11, "7" for guarantees on
// the card) and, packed in 109.12, the version and level of the guarantee table the card was
// written with.
inline std::string carte_zone_amc(const std::string& aiguillage, const std::string& zone,
                                  const std::string& numero = "1234567890", const std::string& type_services = "",
                                  const std::string& services = "") {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "109|" + numero + "|ASSUREUR|CONTRAT|21||||||" + aiguillage + "|" + type_services + "|" + services +
         "\n111|" + zone + "\n";
}

// The families' common zone of a card (group 111, 115 characters), built from its decoded
// contract text `contrat` (hexadecimal digits, the letters A to E being the zone's markers),
// completed with "0" to 168 digits. Each three digits (12 bits) are two characters of six bits
// (the character's code less 0x20), most significant first: characters 0 to 111. Characters 112
// to 114 hold the zone's CRC (x^16 + x^12 + x^5 + 1 in its reflected form 0x8408, register from
// 0, the 84 data bytes and an 85th of the two data bits of character 112, each byte fed from
// its least significant bit, the register's two bytes swapped at the end): its bits 15-12 in
// character 112, 11-6 in 113, 5-0 in 114. With `crc_faux` the CRC written is the true one
// with its lowest bit flipped.
inline std::string zone_commune(std::string contrat, bool crc_faux = false) {
  contrat.resize(168, '0');
  std::vector<uint8_t> v;
  for (std::size_t i = 0; i < 168; i += 3) {
    const unsigned x = static_cast<unsigned>(std::stoul(contrat.substr(i, 3), nullptr, 16));
    v.push_back(static_cast<uint8_t>(x >> 6));
    v.push_back(static_cast<uint8_t>(x & 0x3F));
  }
  std::vector<uint8_t> octets;
  for (std::size_t i = 0; i < v.size(); i += 4) {
    octets.push_back(static_cast<uint8_t>((v[i] << 2) | (v[i + 1] >> 4)));
    octets.push_back(static_cast<uint8_t>((v[i + 1] << 4) | (v[i + 2] >> 2)));
    octets.push_back(static_cast<uint8_t>((v[i + 2] << 6) | v[i + 3]));
  }
  octets.push_back(0);
  uint16_t r = 0;
  for (const uint8_t o : octets)
    for (int b = 0; b < 8; ++b) {
      const bool f = r & 1;
      r = static_cast<uint16_t>((r >> 1) | (((o >> b) & 1) << 15));
      if (f) r ^= 0x8408;
    }
  r = static_cast<uint16_t>((r << 8) | (r >> 8));
  if (crc_faux) r ^= 1;
  std::string zone;
  for (const uint8_t x : v) zone += static_cast<char>(0x20 + x);
  zone += static_cast<char>(0x20 + (r >> 12));
  zone += static_cast<char>(0x20 + ((r >> 6) & 0x3F));
  zone += static_cast<char>(0x20 + (r & 0x3F));
  return zone;
}

// The insured person of the covered card whose mutual (number 00005678, routing character "R")
// is priced by the professional families' module, born on `naissance` (104.12, AAAAMMJJ), the
// card carrying the families' common zone `zone` (group 111).
inline std::string carte_famille_zone(const std::string& zone, const std::string& naissance = "19750601") {
  std::string carte = carte_routee("R", "00005678");
  carte.replace(carte.find("|19750601|"), 10, "|" + naissance + "|");
  return carte + "111|" + zone + "\n";
}

// An invoice part (128-byte records) read as an outside reader reads it, against the test norm's
// record layout: each act record 4A's complementary amount in cents (25, 8; "-" when blank), one
// line per act record. The act's code and fee are ciphered for the complementary insurer (blanks
// in the stored record); the typed records the cipher and the signature append (their type a
// letter) are not B2 records.
const char* const kLireActesB2 = R"(import sys
d = open(sys.argv[1], 'rb').read()
for i in range(0, len(d) - 127, 128):
    e = d[i:i + 128]
    if e[0:1] + e[35:36] == b'4A':
        print('4A', e[24:32].decode().strip() or '-')
)";

// The diagnostics of the tariff front's last answer (the dump after its last "ZUV_Tarification = "
// line, whatever its status): field 1 of each group 3750, comma-separated.
const char* const kLireDiagnostics = R"(import re, sys
sortie = open(sys.argv[1], 'rb').read().decode('cp1252')
debut = sortie.rindex('ZUV_Tarification = ')
groupe, codes, vu = None, [], False
for l in sortie[debut:].splitlines()[1:]:
    m = re.match(r'Ident\. Structure = (\d+),', l)
    if m:
        groupe, vu = int(m.group(1)), True
        continue
    m = re.match(r'Champ (\d+), \(\d+\)\s+<(.*)>', l)
    if m:
        if groupe == 3750 and m.group(1) == '001':
            codes.append(m.group(2))
    elif l.strip() and vu:
        break
print('diagnostics=' + ','.join(codes))
)";

// The error report Erreurs.par as python3's own profile reader sees it: the message of each report
// titled "Diagnostic Services de Tarification Spécifiques" (the tariff modules' diagnostics the
// host is shown), one "report=" line each, or "report=none".
const char* const kLireRapport = R"(import configparser, os, sys
lignes = []
if os.path.exists(sys.argv[1]):
    c = configparser.RawConfigParser(strict=False, interpolation=None)
    c.optionxform = str
    c.read_file(open(sys.argv[1], encoding='cp1252'))
    if c.has_section('Signalements'):
        s = c['Signalements']
        for i in range(1, int(s.get('Nombre', '0')) + 1):
            if s.get('Titre_%d' % i) == 'Diagnostic Services de Tarification Sp\u00e9cifiques':
                lignes.append('report=' + s.get('Message_%d' % i, ''))
print('\n'.join(lignes or ['report=none']))
)";

// The practitioner's conventions with the card's insurers (Tables/Convention.tab), routed by
// `aiguillage`: the mutuals 12345678 and 00005678 of type RO for the insured's scheme, fund and
// centre (01 751 1234), the company 1234567890 and the provident institution 1234; all with
// complementary third-party payment
// and the tariff engines on.
inline void ecrire_conventions(const thelvane::test::DossierApplication& dossier, const std::string& aiguillage) {
  const std::string suite = ",1,0,X,900000001,RT,7,domaine-amc.fr\r\n";
  thelvane::test::ecrire_fichier(
      dossier.chemin("Tables/Convention.tab"),
      "Conventions compl\xE9mentaires\r\nVersion: 2026.01\r\n#DEBUT\r\n"
      "12345678,MUTUELLE RO,0,RO,017511234,T,N\xE9" "ant,X,0," + aiguillage + suite +
          "00005678,MUTUELLE FAMILLE,0,RO,017511234,T,N\xE9" "ant,X,0," + aiguillage + suite +
          "1234567890,ASSUREUR,0,N\xE9" "ant,N\xE9" "ant,T,N\xE9" "ant,X,0," + aiguillage + suite +
          "1234,PREVOYANCE,0,N\xE9" "ant,N\xE9" "ant,T,N\xE9" "ant,X,0," + aiguillage + suite + "#FIN\r\n");
}

// The host, on the TCP command server at `port`, reads both cards, drops the act flux `flux`
// (the host's Actes.par) and formats the invoice: the answer to "EXEC://A" once the
// form-invoice command has ended.
inline std::string facturer_flux(const thelvane::test::DossierApplication& dossier, int port, const std::string& flux) {
  thelvane::test::ClientBoucleLocale hote(port, 30s, 30s);
  const std::string p = hote.demander("EXEC://P"), v = hote.demander("EXEC://V");
  if (p.rfind("OK/P", 0) != 0 || v.rfind("OK/VMARTIN/PAUL/", 0) != 0) return "(cards not read) " + p + v;
  thelvane::test::ecrire_fichier(dossier.chemin("Interf/Actes.par"), flux);
  const std::string reponse = hote.demander("EXEC://A");
  if (!thelvane::test::attendre_texte(dossier.chemin("sortie.txt"), ">> KOB_Command fin : id=64"))
    return "(no end of the invoice) " + reponse;
  return reponse;
}

// The stored part of invoice 1, unscrambled by the tools' reader, read by kLireActesB2.
inline std::string actes_b2_lus(const thelvane::test::DossierApplication& dossier) {
  const std::string fse = dossier.chemin("FSE/File000000001.fse"), clair = fse + ".clair";
  std::string lu;
  if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(fse) + " > " +
                            entre_apostrophes(clair) + " && python3 -c " + entre_apostrophes(kLireActesB2) + " " +
                            entre_apostrophes(clair),
                        &lu) != 0)
    return "(unreadable) " + lu;
  return lu;
}

// A case of the complementary invoice's road: the card, the practitioner's convention routing
// its insurer, the host's [AMC] keys, then the act's complementary amount as the module's answer,
// the summary and the act's B2 record give it ("<answer>/<total> <summary>/<total>/<patient's
// part> <B2 act record>").
struct CasRouteAMC {
  const char* nom;
  std::string carte;
  std::string aiguillage;
  std::string amc;
  std::string montants;
};

// The workstation of the complementary road for a table of cases of type `Cas`: the card is the
// case's `carte`, the practitioner's conventions route its insurers by the case's `aiguillage`
// (no convention table when it is empty).
template <class Cas>
class PosteRouteAMCCas : public PosteRouteAMC, public ::testing::WithParamInterface<Cas> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteAMC::reglages();
    r.zone_patient_texte = this->GetParam().carte;
    return r;
  }
  void avant_demarrage() override {
    PosteRouteAMC::avant_demarrage();
    if (HasFatalFailure() || this->GetParam().aiguillage.empty()) return;
    ecrire_conventions(dossier_, this->GetParam().aiguillage);
  }
};

class PosteRouteAMCModules : public PosteRouteAMCCas<CasRouteAMC> {
 protected:
  // The host reads both cards, drops the consultation with the case's [AMC] keys `amc` and
  // formats the invoice: the answer to "EXEC://A" once the form-invoice command has ended.
  std::string facturer(const std::string& amc) { return facturer_flux(dossier_, port_, kConsultationAMC + amc); }
  // The tariff front's answer and the summary as kComparer reads them, then the stored part's
  // act records as kLireActesB2 reads them: the amounts a case gives in its `montants`.
  std::string montants_lus() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kComparer) + " " +
                              entre_apostrophes(dossier_.chemin("sortie.txt")) + " " +
                              entre_apostrophes(dossier_.chemin("Interf/Facture.par")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu + actes_b2();
  }
  // The reason codes of the diagnostics (groups 3750, field 1) of the tariff front's last answer as
  // the trace window dumped it, in their order, read by kLireDiagnostics: "diagnostics=<codes>".
  std::string diagnostics_lus() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireDiagnostics) + " " +
                              entre_apostrophes(dossier_.chemin("sortie.txt")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
  // The act records 4A of invoice 1 as the receiver deciphers their ciphered part (each act's
  // code and fee in cents, "<code> <fee>" a line): actes_dechiffres of the invoice road.
  std::string actes_dechiffres_b2() const { return thelvane::test::actes_dechiffres(dossier_, "000000001"); }
  // The modules' diagnostics as the host reads them in the error report Erreurs.par, read by
  // kLireRapport: "report=<message>" or "report=none".
  std::string rapport_lu() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireRapport) + " " +
                              entre_apostrophes(dossier_.chemin("Interf/Erreurs.par")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
  // The stored part of invoice 1, unscrambled by the tools' reader, read by kLireActesB2.
  std::string actes_b2() const { return actes_b2_lus(dossier_); }
};

}  // namespace thelvane::test::amc
