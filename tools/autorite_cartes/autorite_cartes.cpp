// autorite_cartes <output folder>: a test authority for the offline authentication of the
// second-generation patient card, its card-verifiable certificates, and card models of the
// simulator that authenticate under it (and tampered ones that do not). Written from the layouts
// (certificate body, message recovery, certificate file, card information file), with its own
// encoders: it shares no code with the card layer that reads what it writes.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

constexpr std::size_t OCTETS_MODULE = 256;

struct Cle {
  Octets n;
  Octets d;
};

bool nombre(EVP_PKEY* p, const char* nom, Octets& sortie) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(p, nom, &bn) != 1) return false;
  sortie.assign(OCTETS_MODULE, 0);
  const bool ok = BN_bn2binpad(bn, sortie.data(), OCTETS_MODULE) == static_cast<int>(OCTETS_MODULE);
  BN_clear_free(bn);
  return ok;
}

Cle generer() {
  EVP_PKEY* p = EVP_RSA_gen(2048);
  Cle c;
  if (p == nullptr || !nombre(p, OSSL_PKEY_PARAM_RSA_N, c.n) || !nombre(p, OSSL_PKEY_PARAM_RSA_D, c.d)) {
    std::fprintf(stderr, "autorite_cartes: key generation failed\n");
    std::exit(1);
  }
  EVP_PKEY_free(p);
  return c;
}

// m^d mod n, as long as the modulus.
Octets prive(const Cle& cle, const Octets& m) {
  BIGNUM* n = BN_bin2bn(cle.n.data(), static_cast<int>(cle.n.size()), nullptr);
  BIGNUM* d = BN_bin2bn(cle.d.data(), static_cast<int>(cle.d.size()), nullptr);
  BIGNUM* x = BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  Octets sortie(OCTETS_MODULE, 0);
  const bool ok = n && d && x && r && ctx && BN_cmp(x, n) < 0 && BN_mod_exp(r, x, d, n, ctx) == 1 &&
                  BN_bn2binpad(r, sortie.data(), OCTETS_MODULE) == static_cast<int>(OCTETS_MODULE);
  BN_CTX_free(ctx);
  BN_free(r);
  BN_free(x);
  BN_clear_free(d);
  BN_free(n);
  if (!ok) {
    std::fprintf(stderr, "autorite_cartes: RSA operation failed\n");
    std::exit(1);
  }
  return sortie;
}

Octets condensat(const Octets& donnees, bool sha256) {
  Octets c(sha256 ? 32 : 20);
  unsigned int lg = 0;
  EVP_Digest(donnees.data(), donnees.size(), c.data(), &lg, sha256 ? EVP_sha256() : EVP_sha1(), nullptr);
  return c;
}

Octets texte(const char* t) { return Octets(t, t + std::char_traits<char>::length(t)); }

// Byte by byte: g++ 12 warns falsely on a vector's range insert at -O2.
void ajouter(Octets& a, const Octets& b) {
  a.reserve(a.size() + b.size());
  for (const uint8_t o : b) a.push_back(o);
}

// Length coding: below 80 one byte; 81 then one byte; 82 then two bytes.
Octets longueur(std::size_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  if (n < 0x100) return {0x81, static_cast<uint8_t>(n)};
  return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

Octets tlv(const Octets& tag, const Octets& valeur) {
  Octets r = tag;
  ajouter(r, longueur(valeur.size()));
  ajouter(r, valeur);
  return r;
}

const Octets CHA_AC = {0xD2, 0x50, 0x00, 0x00, 0x02, 0x4D, 0x32};
const Octets CHA_CARTE = {0xD2, 0x50, 0x00, 0x00, 0x02, 0x4D, 0x00};
const Octets OID_AC_SHA1 = {0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x01};
const Octets OID_AC_SHA256 = {0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x04};
const Octets OID_CARTE_SHA1 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
const Octets OID_CARTE_PSS = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
const Octets EXPOSANT = {0x00, 0x01, 0x00, 0x01};

// Body: CPI, CAR (8), CHR (12), CHA (7), OID, modulus, exponent (4).
Octets corps(uint8_t cpi, const Octets& car, const Octets& chr, const Octets& cha, const Octets& oid, const Octets& module) {
  Octets b{cpi};
  ajouter(b, car);
  ajouter(b, chr);
  ajouter(b, cha);
  ajouter(b, oid);
  ajouter(b, module);
  ajouter(b, EXPOSANT);
  return b;
}

struct Alterations {
  bool corps = false;      // a byte of the body changed after signing
  bool signature = false;  // a byte of the signature changed
};

// Partial message recovery: 6A, the first bytes of the body, its digest, BC, put through the
// signer's key; the rest of the body goes in the clear. The file: 7F 21 { 5F 37 sig, 5F 38 rest, 42 CAR }.
Octets certificat(const Cle& signataire, const Octets& car, Octets b, bool sha256, Alterations a = {}) {
  const Octets h = condensat(b, sha256);
  const std::size_t recouvre = OCTETS_MODULE - 2 - h.size();
  Octets m{0x6A};
  ajouter(m, Octets(b.begin(), b.begin() + static_cast<long>(recouvre)));
  ajouter(m, h);
  m.push_back(0xBC);
  Octets signature = prive(signataire, m);
  if (a.signature) signature[100] ^= 0x01;
  Octets reste(b.begin() + static_cast<long>(recouvre), b.end());
  if (a.corps) reste[10] ^= 0x01;
  Octets contenu = tlv({0x5F, 0x37}, signature);
  ajouter(contenu, tlv({0x5F, 0x38}, reste));
  ajouter(contenu, tlv({0x42}, car));
  return tlv({0x7F, 0x21}, contenu);
}

std::string hexa(const Octets& o) {
  static const char* chiffres = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (i != 0) s += ' ';
    s += chiffres[o[i] >> 4];
    s += chiffres[o[i] & 0x0F];
  }
  return s;
}

std::string hexa_serre(const Octets& o) {
  std::string s = hexa(o);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// Descriptor entry: tag, name (8), path kind 'M', index 0, identifier, then size or environment.
Octets entree(uint8_t tag, const char* nom, uint16_t fid, const Octets& fin) {
  Octets v = texte(nom);
  v.push_back('M');
  v.push_back(0);
  v.push_back(static_cast<uint8_t>(fid >> 8));
  v.push_back(static_cast<uint8_t>(fid));
  ajouter(v, fin);
  return tlv({tag}, v);
}

const Octets AID = {0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'B', 'I', 'L', 'E'};
const Octets ATR = {0x3B, 0x66, 0x00, 0x00, 0x31, 0x4B, 0x09, 0xEA, 0x90, 0x00};

// The directory's application template content: the identifier, then a discretionary 50 00.
Octets repertoire() {
  Octets r = tlv({0x4F}, AID);
  ajouter(r, {0x50, 0x00});
  return r;
}
constexpr uint16_t FID_AC = 0x3101;
constexpr uint16_t FID_CARTE = 0x3102;
constexpr uint8_t ENVIRONNEMENT = 0x05;
// The invoice signature's security object "SIG-AMO " (reference 0006, its own environment) and
// what GET DATA of it answers: the master key's name "K10ABC" in its last six bytes.
constexpr uint16_t REFERENCE_SIGNATURE = 0x0006;
constexpr uint8_t ENVIRONNEMENT_SIGNATURE = 0x06;
const Octets OBJET_SIGNATURE = {0x70, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 'K', '1', '0', 'A', 'B', 'C'};

// The card information file: layout version FF (never kept in the layer's cache), a date, the
// path 'M' 0 (the application), then "ORBILE 1" and the generation's certificates and key object,
// and for a card that signs invoices the signature's security object.
Octets infotech(bool sha256, std::size_t taille_ac, std::size_t taille_carte, bool signature) {
  Octets a0 = {0x80, 0x02, 0xFF, 0x01, 0x81, 0x04, 0x20, 0x25, 0x06, 0x01};
  Octets chemin = {'M', 0x00, 0x2F, static_cast<uint8_t>(AID.size())};
  ajouter(chemin, AID);
  ajouter(a0, tlv({0x82}, chemin));
  Octets contenu = tlv({0xA0}, a0);
  ajouter(contenu, entree(0x80, "ORBILE 1", 0x3001, {0xFF, 0xFF}));
  const auto taille = [](std::size_t t) { return Octets{static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)}; };
  ajouter(contenu, entree(0x80, sha256 ? "CVC-CA-2" : "CVC-CA  ", FID_AC, taille(taille_ac)));
  ajouter(contenu, entree(0x80, sha256 ? "CVCCARD2" : "CVC-CARD", FID_CARTE, taille(taille_carte)));
  ajouter(contenu, entree(0x81, sha256 ? "AUTASYM2" : "AUT-ASYM", 0x0005, {ENVIRONNEMENT}));
  if (signature) ajouter(contenu, entree(0x81, "SIG-AMO ", REFERENCE_SIGNATURE, {ENVIRONNEMENT_SIGNATURE}));
  return tlv({0xE0}, contenu);
}

struct Carte {
  bool sha256 = false;
  uint8_t type = 0xD2;
  Octets numero_serie;
  Octets certificat_ac;
  Octets certificat_carte;
  const Cle* cle = nullptr;
  bool donnees_alterees = false;
  bool signature = false;  // the card also signs invoices ("SIG-AMO ")
};

std::string modele(const Carte& c, const std::string& titre) {
  std::string s = "# " + titre + "\n";
  // The ATR of a second-generation patient card (historical bytes ending 09 EA 90 00), by which a
  // PC/SC reader's card is known as a patient card, and the directory naming the application, by
  // which the card layer recognises it.
  s += "ORBILE2\nATR " + hexa(ATR) + "\nCLASSE 00\n";
  s += "FICHIER 2F00 DONNEES " + hexa(tlv({0x61}, repertoire())) + "\n";
  s += "DONNEE 025A " + hexa(c.numero_serie) + "\n";
  s += "DONNEE DF48 " + hexa({c.type}) + "\n";
  s += "ENVIRONNEMENT " + hexa({ENVIRONNEMENT}) + "\n";
  if (c.signature) {
    s += "ENVIRONNEMENT " + hexa({ENVIRONNEMENT_SIGNATURE}) + "\n";
    s += "OBJET " +
         hexa_serre({static_cast<uint8_t>(REFERENCE_SIGNATURE >> 8), static_cast<uint8_t>(REFERENCE_SIGNATURE)}) +
         " " + hexa(OBJET_SIGNATURE) + "\n";
  }
  s += "CLE_AUTHENTIFICATION " + hexa({ENVIRONNEMENT}) + " N " + hexa(c.cle->n) + " D " + hexa(c.cle->d) +
       (c.donnees_alterees ? " ALTEREE" : "") + "\n";
  s += "APPLICATION " + hexa(AID) + "\n";
  s += "FICHIER 2001 DONNEES " + hexa(infotech(c.sha256, c.certificat_ac.size(), c.certificat_carte.size(), c.signature)) + "\n";
  s += "FICHIER 3001 DONNEES 00 01 02 03\n";
  s += "FICHIER 3101 DONNEES " + hexa(c.certificat_ac) + "\n";
  s += "FICHIER 3102 DONNEES " + hexa(c.certificat_carte) + "\n";
  return s;
}

bool ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f << contenu;
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dossier = argv[1];
  // The five anchors and their references.
  struct Ancre {
    const char* role;
    Octets reference;
    Cle cle;
  };
  Ancre ancres[] = {{"CarteValid", texte("ESSVALID"), generer()},   {"CarteReelle", texte("REELSHA1"), generer()},
                    {"CarteTest", texte("ESSASHA1"), generer()},    {"CarteAESReelle", texte("REELSHA2"), generer()},
                    {"CarteAESTest", texte("ESSASHA2"), generer()}};
  std::string texte_ancres = "# The test authority's anchors: role, reference, modulus.\n";
  for (const Ancre& a : ancres) texte_ancres += std::string(a.role) + " " + hexa_serre(a.reference) + " " + hexa_serre(a.cle.n) + "\n";
  if (!ecrire(dossier + "/ancres.txt", texte_ancres)) return 1;

  const Cle ac[2] = {generer(), generer()};
  const Cle cle_carte[2] = {generer(), generer()};
  const Cle autre = generer();
  const Octets reference_ac[2] = {texte("ACINTER1"), texte("ACINTER2")};
  const Octets numero_serie = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

  // The intermediate authority's certificate under an anchor, and the card's under that authority.
  const auto chaine = [&](int g, const Ancre& anc, uint8_t type, Alterations ac_alt, Alterations carte_alt) {
    const bool sha256 = g == 1;
    Octets chr_ac(4, 0x00);
    ajouter(chr_ac, reference_ac[g]);
    const Octets corps_ac = corps(0xC0, anc.reference, chr_ac, CHA_AC, sha256 ? OID_AC_SHA256 : OID_AC_SHA1, ac[g].n);
    Octets chr_carte = {0x00, 0x00, 0x00, 0x01};
    ajouter(chr_carte, numero_serie);
    const Octets corps_carte =
        corps(0xC4, reference_ac[g], chr_carte, CHA_CARTE, sha256 ? OID_CARTE_PSS : OID_CARTE_SHA1, cle_carte[g].n);
    Carte c;
    c.sha256 = sha256;
    c.type = type;
    c.numero_serie = numero_serie;
    c.certificat_ac = certificat(anc.cle, anc.reference, corps_ac, sha256, ac_alt);
    c.certificat_carte = certificat(ac[g], reference_ac[g], corps_carte, sha256, carte_alt);
    c.cle = &cle_carte[g];
    return c;
  };
  const char* prefixes[2] = {"sha1", "sha256"};
  const Ancre* essai[2] = {&ancres[2], &ancres[4]};
  const Ancre* reelle[2] = {&ancres[1], &ancres[3]};
  for (int g = 0; g < 2; ++g) {
    const std::string p = dossier + "/" + prefixes[g];
    bool ok = ecrire(p + "_essai.modele", modele(chaine(g, *essai[g], 0xD2, {}, {}), "A test card under the test authority."));
    Carte signe = chaine(g, *essai[g], 0xD2, {}, {});
    signe.signature = true;
    ok = ok && ecrire(p + "_essai_signature.modele",
                      modele(signe, "A test card under the test authority that also signs invoices."));
    ok = ok && ecrire(p + "_reelle.modele", modele(chaine(g, *reelle[g], 0xF0, {}, {}),
                                                   "A card of type F0 under the authority that stands for the real one."));
    ok = ok && ecrire(p + "_certificat_altere.modele",
                      modele(chaine(g, *essai[g], 0xD2, {}, {true, false}), "The card certificate's body altered."));
    ok = ok && ecrire(p + "_signature_alteree.modele", modele(chaine(g, *essai[g], 0xD2, {false, true}, {}),
                                                              "The authority certificate's signature altered."));
    Carte autre_cle = chaine(g, *essai[g], 0xD2, {}, {});
    autre_cle.cle = &autre;
    ok = ok && ecrire(p + "_cle_alteree.modele", modele(autre_cle, "The card signs with a key other than its certified one."));
    Carte autres_donnees = chaine(g, *essai[g], 0xD2, {}, {});
    autres_donnees.donnees_alterees = true;
    ok = ok && ecrire(p + "_donnees_alterees.modele", modele(autres_donnees, "The card signs other data than it is given."));
    if (!ok) return 1;
  }
  if (!ecrire(dossier + "/sha1_valid.modele",
              modele(chaine(0, ancres[0], 0xD2, {}, {}), "A test card under the first generation's valid authority.")))
    return 1;
  return 0;
}
