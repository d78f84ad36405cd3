// Validates CycloneDX 1.5 JSON documents with the CycloneDX project's own
// library and its strict JSON schema: names each file that does not pass
// and why, and exits 1 if one does not.
// Usage: node .ci/sbom/validate.js FILE...
'use strict';
const fs = require('fs');
const CDX = require('@cyclonedx/cyclonedx-library');

async function main(files) {
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
  let failed = 0;
  for (const file of files) {
    let errors;
    try {
      errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    } catch (error) {
      errors = String(error);
    }
    if (errors !== null) {
      failed += 1;
      console.error(`${file}: not valid CycloneDX 1.5: ${JSON.stringify(errors).slice(0, 400)}`);
    }
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2));
