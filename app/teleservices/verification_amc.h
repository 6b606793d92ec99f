#pragma once
// The authenticity checks of a complementary insurer's signed answer (rights IDB, commitment
// CLC), run on the files that the answer decoder wrote in the interface directory beside the
// answer's keys:
//   <nom>.xml       the signed answer element (ReponseIdb.xml or ReponseClc.xml)
//   KeyInfo.xml     the signature's KeyInfo element
//   SignedInfo.xml  the signature's SignedInfo element
//   CertAMC.der     the insurer's signing certificate
//   <nom>_recue.xml the answer as received, over which the digests and signature are checked
// with the answer's keys from the flux file Actes_<section>.par of that directory (written by
// the service before the checks), and, for the rights answer, the optional revocation list
// servercrl.crl of that directory. The identifier sent is [Standard] HL7Id of the main profile.
// The trust anchors are AMCchain.pem of the certificate folder, or else ACAMC.cer with
// RootAMC.cer.
//
// Every check writes its line in the window; a failure that stops is reported titled
// "Services en ligne AMC". The digests of SignedInfo are recomputed over the answer and KeyInfo
// by their declared transforms, so that the signature binds the body: a digest that does not
// match stops like a bad signature.
#include <cstdint>

struct ControleReponseAMC {
  const char* section;      // "IDB" or "CLC": the answer's section in the exchange's text
  const char* nom;          // "ReponseIdb" / "ReponseClc": <nom>.xml written by the decoder
  bool usage_et_revocation; // IDB: key usage, CRL distribution point, servercrl.crl
};

// Runs the identifier, certificate/CN, key-usage, distribution-point, digest, chain, revocation
// and signature checks on the files the answer decoder wrote in the interface directory; writes
// their lines to `fenetre`; reports failures titled "Services en ligne AMC". true: apply the
// answer; false: stop, apply nothing.
bool ReponseAMC_Controler(int64_t fenetre, const ControleReponseAMC& c);
